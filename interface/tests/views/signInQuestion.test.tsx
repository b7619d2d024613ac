import { act, fireEvent } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UserProfile } from "../../src/service/records";
import type { AppState, SignInQuestion } from "../../src/session/state";
import {
  LOADING_ACCOUNT,
  LOOKS_LIKE_CURRENT,
  QUESTION_SETTLE_MS,
  WINDOW_OBSCURED_EVENT,
} from "../../src/views/signInQuestion";
import { fullProfile, release, state, telegramOnlyProfile, walletProfile } from "./fixtures";
import { mountWithKeyboard } from "./keyboardViews";
import { show } from "./render";

const asked = (
  profile: UserProfile | null = { id: 2, email: "hugo@example.com" },
  looksLikeCurrent = false,
): SignInQuestion => ({
  token: "t",
  profile,
  helloMessage: "你好",
  looksLikeCurrent,
});
const loading = () => asked(null);

/** Whether "确认登录" takes an answer: neither disabled nor saying it is. */
const usable = (confirm: HTMLButtonElement) => !confirm.disabled && confirm.getAttribute("aria-disabled") !== "true";

/** As each commit left it (before any effect could correct it): could 确认登录 be answered, was the dialog open. */
const committed: { usable: boolean; open: boolean }[] = [];
function CommitProbe() {
  useLayoutEffect(() => {
    const confirm = document.querySelector<HTMLButtonElement>("button.sign-in-confirm");
    const dialog = document.querySelector("dialog");
    if (confirm) committed.push({ usable: usable(confirm), open: dialog?.hasAttribute("open") ?? false });
  });
  return null;
}

function mount(first: AppState) {
  committed.length = 0;
  const page = mountWithKeyboard(first, <CommitProbe />);
  return {
    ...page,
    dialog: () => page.container.querySelector("dialog")!,
    confirm: () => page.$("button.sign-in-confirm") as HTMLButtonElement,
    cancel: () => page.$("button.sign-in-cancel") as HTMLButtonElement,
  };
}
type Page = ReturnType<typeof mount>;

const pass = (ms: number) => act(() => vi.advanceTimersByTime(ms));
/** Fires a key event in act, as the engine would deliver it; returns nothing, so it nests in act. */
function keyEvent(
  type: "keyDown" | "keyUp",
  target: Element | Window | Document,
  name: string,
  init: KeyboardEventInit = {},
) {
  act(() => {
    fireEvent[type](target, { key: name, code: name, ...init });
  });
}
const key = (target: Element | Window | Document, name: string, init?: KeyboardEventInit) =>
  keyEvent("keyDown", target, name, init);
const letGo = (target: Element | Window | Document, name: string) => keyEvent("keyUp", target, name);
const press = (target: Element | Window | Document, name: string) => {
  key(target, name);
  letGo(target, name);
};
/**
 * A key pressed and let go on the focused control as the engine delivers it:
 * a button takes Enter on its way down, Space on its way up.
 */
function typeOnFocused(name: "Tab" | "Enter" | " ") {
  const target = document.activeElement!;
  const button = target instanceof HTMLButtonElement;
  key(target, name);
  if (name === "Enter" && button) act(() => target.click());
  letGo(target, name);
  if (name === " " && button) act(() => target.click());
}
function seen(visibility: DocumentVisibilityState) {
  vi.spyOn(document, "visibilityState", "get").mockReturnValue(visibility);
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}
function obscured(detail: unknown) {
  act(() => {
    window.dispatchEvent(new CustomEvent(WINDOW_OBSCURED_EVENT, { detail }));
  });
}

describe("确认登录 waits until the question has stood still for a second", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("takes no activation before the second; after it, confirms the question shown", () => {
    const question = asked();
    const page = mount(state({ signInQuestion: question }));
    expect(page.confirm()).toBeDisabled();
    fireEvent.click(page.confirm());
    pass(QUESTION_SETTLE_MS - 1);
    fireEvent.click(page.confirm());
    expect(page.actions.confirmSignIn).not.toHaveBeenCalled();
    pass(1);
    expect(usable(page.confirm())).toBe(true);
    fireEvent.click(page.confirm());
    expect(page.actions.confirmSignIn).toHaveBeenCalledExactlyOnceWith(question);
  });

  it.each<[string, (page: Page, first: AppState) => void]>([
    ["a newer question", (page, first) => page.show({ ...first, signInQuestion: asked() })],
    ["the window gaining focus", () => window.dispatchEvent(new Event("focus"))],
    ["the window becoming visible", () => seen("visible")],
    ["the shell saying the window is seen again", () => obscured(false)],
    ["a key pressed and let go on the page", () => press(document.body, "a")],
    ["a key pressed and let go in the dialog", (page) => press(page.cancel(), "Shift")],
    ["a key let go that went down before the question", () => letGo(document.body, "Enter")],
  ])("%s starts the second again", (_, restart) => {
    const first = state({ signInQuestion: asked() });
    const page = mount(first);
    pass(QUESTION_SETTLE_MS);
    expect(usable(page.confirm())).toBe(true);
    committed.length = 0;
    act(() => restart(page, first));
    // from the first commit on: no click slips in before an effect catches up
    expect(committed.map((commit) => commit.usable)).not.toContain(true);
    expect(page.confirm()).toBeDisabled();
    pass(600);
    act(() => restart(page, first)); // and again while the second runs
    pass(600);
    expect(page.confirm()).toBeDisabled();
    pass(400);
    expect(usable(page.confirm())).toBe(true);
  });

  it.each<[string, (page: Page) => void, (page: Page) => void]>([
    ["a window in the background", () => fireEvent.blur(window), () => fireEvent.focus(window)],
    ["a hidden window", () => seen("hidden"), () => seen("visible")],
    [
      "a window the shell says is covered, whatever else happens meanwhile",
      (page) => {
        obscured(true);
        fireEvent.focus(window);
        page.show(state({ signInQuestion: asked() }));
        obscured("false"); // not the shell's word
      },
      () => obscured(false),
    ],
    [
      "a key held down, repeating",
      () => {
        key(document.body, "Enter");
        key(document.body, "Enter", { repeat: true });
      },
      () => letGo(document.body, "Enter"),
    ],
    [
      "keys held down without repeats, let go one by one",
      (page) => {
        key(document.body, "Shift");
        key(page.cancel(), "Control");
        letGo(document.body, "Shift");
      },
      () => letGo(document.body, "Control"),
    ],
  ])("%s holds the second until it is back, then it starts over", (_, hold, resume) => {
    const page = mount(state({ signInQuestion: asked() }));
    pass(900);
    act(() => hold(page));
    pass(5000);
    expect(page.confirm()).toBeDisabled();
    act(() => resume(page));
    pass(QUESTION_SETTLE_MS - 1);
    expect(page.confirm()).toBeDisabled();
    pass(1);
    expect(usable(page.confirm())).toBe(true);
  });

  it("a question that opens over a window the shell said was covered waits until it is seen", () => {
    obscured(true);
    const page = mount(state({ signInQuestion: asked() }));
    pass(5000);
    expect(page.confirm()).toBeDisabled();
    obscured(false);
    pass(QUESTION_SETTLE_MS);
    expect(usable(page.confirm())).toBe(true);
  });

  it("keys released in another window: the window's return starts the second", () => {
    const page = mount(state({ signInQuestion: asked() }));
    key(document.body, "a");
    act(() => {
      fireEvent.blur(window);
      fireEvent.focus(window);
    });
    pass(QUESTION_SETTLE_MS);
    expect(usable(page.confirm())).toBe(true);
  });

  it("typing from another window cannot run into it: only a pause, then a deliberate key, answers", () => {
    const question = asked();
    const page = mount(state({ signInQuestion: question }));
    expect(document.activeElement).toBe(page.cancel());
    // the shell took the keyboard 55 ms before the dialog showed; the user typed on
    pass(1324 - 55);
    typeOnFocused("Tab");
    expect(document.activeElement).toBe(page.confirm()); // focus may rest there, refusing
    expect(page.confirm()).toHaveAttribute("aria-disabled", "true");
    pass(1447 - 1324);
    typeOnFocused("Enter");
    expect(page.actions.confirmSignIn).not.toHaveBeenCalled();
    // nor an Enter held down from then on, however long it repeats
    const confirm = page.confirm();
    for (let repeat = 0; repeat < 40; repeat++) {
      key(confirm, "Enter", { repeat: repeat > 0 });
      act(() => confirm.click());
      pass(50);
    }
    letGo(confirm, "Enter");
    expect(page.actions.confirmSignIn).not.toHaveBeenCalled();
    // a pause, then Space on it
    pass(QUESTION_SETTLE_MS);
    expect(usable(page.confirm())).toBe(true);
    typeOnFocused(" ");
    expect(page.actions.confirmSignIn).toHaveBeenCalledExactlyOnceWith(question);
  });

  it("a pause, then Enter on 确认登录 answers", () => {
    const question = asked();
    const page = mount(state({ signInQuestion: question }));
    pass(QUESTION_SETTLE_MS);
    typeOnFocused("Tab");
    pass(QUESTION_SETTLE_MS);
    typeOnFocused("Enter");
    expect(page.actions.confirmSignIn).toHaveBeenCalledExactlyOnceWith(question);
  });

  it("re-renders of the same question (countdown, notice) do not restart it", () => {
    const first = state({ signInQuestion: asked(), resendSeconds: 30 });
    const page = mount(first);
    pass(600);
    page.show({ ...first, resendSeconds: 29, release });
    pass(400);
    expect(usable(page.confirm())).toBe(true);
  });

  it("counts from when the dialog is displayed, not while the restoring view hides it", () => {
    const first = state({ restoring: true, signInQuestion: asked() });
    const page = mount(first);
    expect(page.container.querySelector("dialog")).toBeNull();
    pass(5000);
    page.show({ ...first, restoring: false });
    expect(page.confirm()).toBeDisabled();
    pass(QUESTION_SETTLE_MS);
    expect(usable(page.confirm())).toBe(true);
  });
});

describe("from the callback to the answer, one dialog", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks while the account loads, and stays the same open dialog through every question object", () => {
    const showModal = vi.spyOn(HTMLDialogElement.prototype, "showModal");
    const close = vi.spyOn(HTMLDialogElement.prototype, "close");
    const signedIn = state({ profile: fullProfile, release });
    const page = mount({ ...signedIn, signInQuestion: loading() });
    const dialog = page.dialog();
    expect(dialog).toHaveAttribute("open");
    expect(page.getByRole("alertdialog", { name: LOADING_ACCOUNT })).toBe(dialog);
    expect(page.cancel()).toBeDisabled();
    expect(page.confirm()).toBeDisabled();
    expect(document.activeElement).toBe(dialog); // no button to rest on yet
    pass(5000);
    expect(page.confirm()).toBeDisabled();

    // loaded: a new object, whose second starts now
    const loaded = asked();
    page.show({ ...signedIn, signInQuestion: loaded });
    expect(page.dialog()).toBe(dialog);
    expect(document.activeElement).toBe(page.cancel());
    expect(page.confirm()).toBeDisabled();
    pass(QUESTION_SETTLE_MS);
    expect(usable(page.confirm())).toBe(true);

    // a newer callback: loading again, and the next account
    page.show({ ...signedIn, signInQuestion: loading() });
    expect(page.dialog()).toBe(dialog);
    expect([page.cancel().disabled, page.confirm().disabled]).toEqual([true, true]);
    expect(document.activeElement).toBe(dialog);
    const newer = asked({ id: 3, email: "newer@example.com" });
    page.show({ ...signedIn, signInQuestion: newer });
    pass(QUESTION_SETTLE_MS - 1);
    expect(page.confirm()).toBeDisabled();
    pass(1);
    fireEvent.click(page.confirm());
    expect(page.actions.confirmSignIn).toHaveBeenCalledExactlyOnceWith(newer);

    expect(page.dialog()).toBe(dialog);
    expect(committed.every((commit) => commit.open)).toBe(true);
    expect(showModal).toHaveBeenCalledTimes(1);
    expect(close).not.toHaveBeenCalled();
    showModal.mockRestore();
    close.mockRestore();
  });

  it("while loading, a cancel request (Escape) still drops it", () => {
    const page = mount(state({ signInQuestion: loading() }));
    fireEvent(page.dialog(), new Event("cancel", { cancelable: true }));
    expect(page.actions.cancelSignIn).toHaveBeenCalledTimes(1);
    expect(page.actions.confirmSignIn).not.toHaveBeenCalled();
  });
});

describe("the question names each account in full", () => {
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
    [
      "while signed in: the account it replaces the same way",
      { id: 2, email: "hugo@example.com" },
      { ...fullProfile, email: "ｌin@example.com" },
      [
        "要以 hugo@example.com 登录吗？",
        "内部用户 ID 2",
        "这会替换当前登录的 ｌin@example.com。",
        "内部用户 ID 10422",
        "注意：该账号名称包含非英文字符：ｌ (U+FF4C)，请仔细核对。",
      ],
    ],
  ])("%s", (_, profile, current, lines) => {
    const { $, $$ } = show(state({ signInQuestion: asked(profile), profile: current }));
    expect($$(".sign-in-question-account > *").map((line) => line.textContent)).toEqual(lines);
    expect($(".sign-in-question")).toHaveAttribute("role", "alertdialog");
  });
});

describe("a name reads for what it is", () => {
  const current: UserProfile = { id: 52, email: "typed2@example.com" };
  const warning = (listed: string) => `注意：该账号名称包含非英文字符：${listed}，请仔细核对。`;
  /**
   * The title's name as shown, the marked parts, the warning line, what the
   * flow finds from the shell's skeletons of the names without their invisible
   * characters (skeleton_test.cpp holds the letters' pairs), and whether the
   * dialog says the name looks like the current one.
   */
  type Row = [
    name: string,
    profile: UserProfile,
    title: string,
    marked: string[],
    warning: string,
    skeletonAlike: boolean,
    looksAlike: boolean,
  ];
  it.each<Row>([
    [
      "a zero-width space",
      { id: 53, email: "typed2\u200b@example.com" },
      "typed2⟨U+200B⟩@example.com",
      ["⟨U+200B⟩"],
      warning("⟨U+200B⟩"),
      true,
      true,
    ],
    [
      "a Hangul filler",
      { id: 53, email: "typed2@example.com\u3164" },
      "typed2@example.com⟨U+3164⟩",
      ["⟨U+3164⟩"],
      warning("⟨U+3164⟩"),
      true,
      true,
    ],
    [
      "a right-to-left override",
      { id: 53, email: "\u202emoc.elpmaxe@2depyt" },
      "⟨U+202E⟩moc.elpmaxe@2depyt",
      ["⟨U+202E⟩"],
      warning("⟨U+202E⟩"),
      false,
      false,
    ],
    [
      "an isolate pair",
      { id: 53, email: "typed2@\u2066example\u2069.com" },
      "typed2@⟨U+2066⟩example⟨U+2069⟩.com",
      ["⟨U+2066⟩", "⟨U+2069⟩"],
      warning("⟨U+2066⟩、⟨U+2069⟩"),
      true,
      true,
    ],
    [
      "a Cyrillic а",
      { id: 53, email: "typed2@exаmple.com" },
      "typed2@exаmple.com",
      ["а"],
      warning("а (U+0430)"),
      true,
      true,
    ],
    [
      "a Cyrillic а behind a zero-width space",
      { id: 53, email: "typed2\u200b@exаmple.com" },
      "typed2⟨U+200B⟩@exаmple.com",
      ["⟨U+200B⟩", "а"],
      warning("⟨U+200B⟩、а (U+0430)"),
      true,
      true,
    ],
    [
      "a full-width letter the confusables map",
      { id: 53, email: "typed2@ｅxample.com" },
      "typed2@ｅxample.com",
      ["ｅ"],
      warning("ｅ (U+FF45)"),
      true,
      true,
    ],
    // ｔ (U+FF54) has no confusable, so the name keeps its own skeleton.
    [
      "full-width letters, one the confusables leave",
      { id: 53, email: "ｔｙped2@example.com" },
      "ｔｙped2@example.com",
      ["ｔ", "ｙ"],
      warning("ｔ (U+FF54)、ｙ (U+FF59)"),
      false,
      false,
    ],
    // A mark that can be seen: the skeleton keeps it.
    [
      "a combining mark, marked with its letter",
      { id: 53, email: "typed2@exa\u0301mple.com" },
      "typed2@exa\u0301mple.com",
      ["a\u0301"],
      warning("◌\u0301 (U+0301)"),
      false,
      false,
    ],
    [
      "an id with a bidi control",
      { id: "52\u202e", email: "other@example.com" },
      "other@example.com",
      ["⟨U+202E⟩"],
      warning("⟨U+202E⟩"),
      true,
      true,
    ],
    // The same account never looks like another, whatever the question says.
    ["the same account", { id: 52, email: "typed2@example.com" }, "typed2@example.com", [], "", true, false],
    ["another plain account", { id: 53, email: "typed3@example.com" }, "typed3@example.com", [], "", false, false],
  ])("%s", (_, profile, name, marked, line, skeletonAlike, looksAlike) => {
    const { $, $$ } = show(state({ signInQuestion: asked(profile, skeletonAlike), profile: current }));
    const asking = $(".sign-in-question-account")!;
    expect(asking.querySelector("strong")).toHaveTextContent(`要以 ${name} 登录吗？`, { normalizeWhitespace: false });
    const names = asking.querySelectorAll(":scope > strong mark, :scope > span:not(.sign-in-question-warning) mark");
    expect([...names].map((mark) => mark.textContent)).toEqual(marked);
    const warnings = [...asking.querySelectorAll(".sign-in-question-warning")].map((element) => element.textContent);
    expect(warnings).toEqual([...(line ? [line] : []), ...(looksAlike ? [LOOKS_LIKE_CURRENT] : [])]);
    // each name stands in an isolate of its own, and no control character is left to act
    for (const bdi of $$(".sign-in-question strong bdi, .sign-in-question span > bdi")) {
      expect(bdi).toHaveAttribute("dir", "ltr");
    }
    expect($(".sign-in-question")!.textContent).not.toMatch(/[\u061c\u200b-\u200f\u202a-\u202e\u2066-\u2069\u3164]/);
  });

  it("the view's own check stands without the skeletons, and nothing looks alike without a signed-in account", () => {
    const invisible = { id: 53, email: "typed2\u200b@example.com" };
    const lines = (s: AppState) => [...show(s).$$(".sign-in-question-warning")].map((element) => element.textContent);
    expect(lines(state({ signInQuestion: asked(invisible, false), profile: current }))).toContain(LOOKS_LIKE_CURRENT);
    expect(lines(state({ signInQuestion: asked(invisible, true), profile: null }))).not.toContain(LOOKS_LIKE_CURRENT);
  });

  it("the account it replaces is read the same way", () => {
    const { $$ } = show(
      state({ signInQuestion: asked(), profile: { id: "9\u200b", email: "\u202emoc.elpmaxe@2depyt" } }),
    );
    const replaced = $$(".sign-in-question-account")[1];
    expect([...replaced.children].map((line) => line.textContent)).toEqual([
      "这会替换当前登录的 ⟨U+202E⟩moc.elpmaxe@2depyt。",
      "内部用户 ID 9⟨U+200B⟩",
      "注意：该账号名称包含非英文字符：⟨U+202E⟩、⟨U+200B⟩，请仔细核对。",
    ]);
    expect(replaced.querySelectorAll("mark.hidden-character")).toHaveLength(4);
  });
});

describe("the dialog and the keyboard", () => {
  it("opens modal with focus inside; Tab stays inside; 取消 and a cancel request (Escape) each cancel once, and nothing else", async () => {
    const page = mount(state({ signInQuestion: asked(), telegramWaiting: true, telegramLink: "https://t.me/x" }));
    const dialog = page.dialog();
    expect(dialog).toHaveAttribute("open");
    expect(document.activeElement).toHaveTextContent("取消");
    await userEvent.tab();
    expect(dialog).toContainElement(document.activeElement as HTMLElement);

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(page.actions.cancelTelegramWait).not.toHaveBeenCalled(); // the page's own Escape rule stays out
    fireEvent(dialog, new Event("cancel", { cancelable: true }));
    expect(page.actions.cancelSignIn).toHaveBeenCalledTimes(1);
    fireEvent.click(page.cancel());
    expect(page.actions.cancelSignIn).toHaveBeenCalledTimes(2);
    expect(page.actions.cancelTelegramWait).not.toHaveBeenCalled();
  });

  it("focus goes back where it was when the question closes, or where the table puts it for the view beneath", async () => {
    const signedIn = state({ profile: fullProfile, release });
    const page = mount(signedIn);
    const later = page.getByText("稍后");
    later.focus();
    page.show({ ...signedIn, signInQuestion: loading() });
    page.show({ ...signedIn, signInQuestion: asked() });
    expect(document.activeElement).toHaveTextContent("取消");
    page.show({ ...signedIn, signInQuestion: asked(), resendSeconds: 3 }); // a render while open keeps focus in it
    expect(page.dialog()).toContainElement(document.activeElement as HTMLElement);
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
