import { describe, expect, it } from "vitest";
import { fullProfile, state } from "./fixtures";
import { mountWithKeyboard } from "./keyboardViews";

describe("the focus keeper moves focus only when a change took the control away", () => {
  it.each([
    ["sign-in view, the resend countdown ticks", state({ codeSent: true, resendSeconds: 30 }), "button.google-button"],
    ["workspace, a re-render", state({ profile: fullProfile, resendSeconds: 30 }), "button.nav-item:not(.active)"],
  ])("%s: focus the user took off the page stays off", (_, first, control) => {
    const page = mountWithKeyboard(first);
    page.$(control)!.focus();
    (document.activeElement as HTMLElement).blur(); // a click on the background
    page.show({ ...first, resendSeconds: 29 });
    expect(document.activeElement).toBe(document.body);
  });

  it("a control that a change disables or removes hands focus on", () => {
    const page = mountWithKeyboard(state());
    page.$("button.telegram-button")!.focus();
    page.show(state({ telegramWaiting: true, telegramLink: "https://t.me/x" })); // disabled now
    expect(document.activeElement).toHaveTextContent("取消等待");
    page.$("input[type=email]")!.focus();
    page.show(state({ profile: fullProfile })); // the whole view went
    expect(document.activeElement).toHaveClass("nav-item", "active");
  });
});
