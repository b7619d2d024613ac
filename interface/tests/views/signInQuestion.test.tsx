import { act, fireEvent } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UserProfile } from "../../src/service/records";
import type { AppState, SignInQuestion } from "../../src/session/state";
import { CAREFUL_READING, QUESTION_SETTLE_MS } from "../../src/views/signInQuestion";
import { fullProfile, release, state, telegramOnlyProfile, walletProfile } from "./fixtures";
import { mountWithKeyboard } from "./keyboardViews";
import { show } from "./render";

const asked = (profile: UserProfile = { id: 2, email: "hugo@example.com" }): SignInQuestion => ({
  token: "t",
  profile,
  helloMessage: "你好",
});

/** Whether "确认登录" could be clicked, as each commit left it (before any effect could correct it). */
const committed: boolean[] = [];
function CommitProbe() {
  useLayoutEffect(() => {
    const confirm = document.querySelector<HTMLButtonElement>("button.sign-in-confirm");
    if (confirm) committed.push(!confirm.disabled);
  });
  return null;
}

function mount(first: AppState) {
  committed.length = 0;
  const page = mountWithKeyboard(first, <CommitProbe />);
  return { ...page, confirm: () => page.$("button.sign-in-confirm") as HTMLButtonElement };
}

const pass = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("确认登录 waits until the question has stood still for a second", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("takes no activation before the second; after it, confirms the question shown", () => {
    const question = asked();
    const page = mount(state({ signInQuestion: question }));
    expect(page.confirm()).toBeDisabled();
    fireEvent.click(page.confirm());
    fireEvent.keyDown(page.confirm(), { key: "Enter" });
    pass(QUESTION_SETTLE_MS - 1);
    fireEvent.click(page.confirm());
    expect(page.actions.confirmSignIn).not.toHaveBeenCalled();
    pass(1);
    expect(page.confirm()).toBeEnabled();
    fireEvent.click(page.confirm());
    expect(page.actions.confirmSignIn).toHaveBeenCalledExactlyOnceWith(question);
  });

  it.each<[string, (page: ReturnType<typeof mount>, first: AppState) => void]>([
    ["a newer question", (page, first) => page.show({ ...first, signInQuestion: asked() })],
    ["the window gaining focus", () => window.dispatchEvent(new Event("focus"))],
    [
      "the window becoming visible",
      () => {
        vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
  ])("%s starts the second again", (_, restart) => {
    const first = state({ signInQuestion: asked() });
    const page = mount(first);
    pass(QUESTION_SETTLE_MS);
    expect(page.confirm()).toBeEnabled();
    committed.length = 0;
    act(() => restart(page, first));
    // from the first commit on: no click slips in before an effect catches up
    expect(committed).not.toContain(true);
    expect(page.confirm()).toBeDisabled();
    pass(600);
    act(() => restart(page, first)); // and again while the second runs
    pass(600);
    expect(page.confirm()).toBeDisabled();
    pass(400);
    expect(page.confirm()).toBeEnabled();
  });

  it("a window in the background, or hidden, holds the second until it is back", () => {
    const page = mount(state({ signInQuestion: asked() }));
    pass(900);
    act(() => window.dispatchEvent(new Event("blur")));
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    pass(5000);
    expect(page.confirm()).toBeDisabled();
    hidden.mockReturnValue("visible");
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    pass(QUESTION_SETTLE_MS);
    expect(page.confirm()).toBeEnabled();
  });

  it("re-renders of the same question (countdown, notice) do not restart it", () => {
    const first = state({ signInQuestion: asked(), resendSeconds: 30 });
    const page = mount(first);
    pass(600);
    page.show({ ...first, resendSeconds: 29, release });
    pass(400);
    expect(page.confirm()).toBeEnabled();
  });

  it("counts from when the dialog is displayed, not while the restoring view hides it", () => {
    const first = state({ restoring: true, signInQuestion: asked() });
    const page = mount(first);
    expect(page.container.querySelector("dialog")).toBeNull();
    pass(5000);
    page.show({ ...first, restoring: false });
    expect(page.confirm()).toBeDisabled();
    pass(QUESTION_SETTLE_MS);
    expect(page.confirm()).toBeEnabled();
  });
});

describe("the question names each account in full", () => {
  const lookAlike = { id: 4, email: "v@exаmple.com" }; // a Cyrillic а
  const fullWidth = { id: 5, email: "ｖ@example.com" };
  const longAddress = `${"a".repeat(200)}@${"b".repeat(12)}.example`;
  it.each<[string, UserProfile, UserProfile | null, string[]]>([
    ["an e-mail, however long", { id: 2, email: longAddress }, null, [`要以 ${longAddress} 登录吗？`, "内部用户 ID 2"]],
    ["Telegram", telegramOnlyProfile, null, ["要以 Telegram 5528193071 登录吗？", "内部用户 ID 7"]],
    [
      "a wallet, not shortened",
      walletProfile,
      null,
      ["要以 0x71C7656EC7ab88b098defB751B7401B5f6d8976F 登录吗？", "内部用户 ID 8"],
    ],
    ["none of these", { id: "u-9" }, null, ["要以 TQ 用户 登录吗？", "内部用户 ID u-9"]],
    ["a look-alike letter", lookAlike, null, ["要以 v@exаmple.com 登录吗？", "内部用户 ID 4", CAREFUL_READING]],
    ["a full-width letter", fullWidth, null, ["要以 ｖ@example.com 登录吗？", "内部用户 ID 5", CAREFUL_READING]],
    [
      "while signed in: the account it replaces the same way",
      { id: 2, email: "hugo@example.com" },
      { ...fullProfile, email: "ｌin@example.com" },
      [
        "要以 hugo@example.com 登录吗？",
        "内部用户 ID 2",
        "这会替换当前登录的 ｌin@example.com。",
        "内部用户 ID 10422",
        CAREFUL_READING,
      ],
    ],
  ])("%s", (_, profile, current, lines) => {
    const { $, $$ } = show(state({ signInQuestion: asked(profile), profile: current }));
    expect($$(".sign-in-question strong, .sign-in-question span").map((line) => line.textContent)).toEqual(lines);
    expect($(".sign-in-question")).toHaveAttribute("role", "alertdialog");
  });
});

describe("the dialog and the keyboard", () => {
  it("opens modal with focus inside; Tab stays inside; 取消 and a cancel request (Escape) each cancel once, and nothing else", async () => {
    const page = mount(state({ signInQuestion: asked(), telegramWaiting: true, telegramLink: "https://t.me/x" }));
    const dialog = page.container.querySelector("dialog")!;
    expect(dialog).toHaveAttribute("open");
    expect(document.activeElement).toHaveTextContent("取消");
    await userEvent.tab();
    expect(dialog).toContainElement(document.activeElement as HTMLElement);

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(page.actions.cancelTelegramWait).not.toHaveBeenCalled(); // the page's own Escape rule stays out
    fireEvent(dialog, new Event("cancel", { cancelable: true }));
    expect(page.actions.cancelSignIn).toHaveBeenCalledTimes(1);
    fireEvent.click(page.container.querySelector("button.sign-in-cancel")!);
    expect(page.actions.cancelSignIn).toHaveBeenCalledTimes(2);
    expect(page.actions.cancelTelegramWait).not.toHaveBeenCalled();
  });

  it("focus goes back where it was when the question closes, or where the table puts it for the view beneath", async () => {
    const signedIn = state({ profile: fullProfile, release });
    const page = mount(signedIn);
    const later = page.getByText("稍后");
    later.focus();
    page.show({ ...signedIn, signInQuestion: asked() });
    expect(document.activeElement).toHaveTextContent("取消");
    page.show({ ...signedIn, signInQuestion: asked(), resendSeconds: 3 }); // a render while open keeps focus in it
    expect(page.container.querySelector("dialog")).toContainElement(document.activeElement as HTMLElement);
    page.show(signedIn);
    expect(document.activeElement).toBe(later);

    // confirmed from the sign-in view: the e-mail field it had is gone, the workspace's active page takes it
    page.show(state());
    page.container.querySelector<HTMLElement>("input[type=email]")!.focus();
    page.show(state({ signInQuestion: asked() }));
    page.show(state({ profile: fullProfile }));
    expect(document.activeElement).toHaveClass("nav-item", "active");
  });
});
