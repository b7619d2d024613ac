import { describe, expect, it } from "vitest";
import type { ReleaseInfo } from "../../src/service/records";
import type { AppState } from "../../src/session/state";
import { fullProfile, release, state } from "./fixtures";
import { nodes, show } from "./render";

const notice = (r: ReleaseInfo | null, patch: Partial<AppState> = {}) => {
  const shown = show(state({ profile: fullProfile, release: r, ...patch }));
  return { ...shown, aside: shown.$("aside.update-notice") };
};

describe("update notice", () => {
  it.each([
    { name: "no release", r: null, patch: {}, shown: false },
    { name: "no update available", r: { ...release, updateAvailable: false }, patch: {}, shown: false },
    { name: "dismissed", r: release, patch: { updateDismissed: true }, shown: false },
    { name: "offered", r: release, patch: {}, shown: true },
  ])("$name: shown $shown", ({ r, patch, shown }) => {
    expect(!!notice(r, patch).aside).toBe(shown);
  });

  it.each([
    {
      name: "with a download address, not mandatory: both buttons",
      r: release,
      buttons: ["button", "button.update-later"],
    },
    { name: "mandatory: no 稍后", r: { ...release, mandatory: true }, buttons: ["button"] },
    {
      name: "not mandatory, no download address: only 稍后",
      r: { ...release, downloadUrl: null },
      buttons: ["button.update-later"],
    },
    {
      name: "mandatory, no download address: no button at all",
      r: { ...release, mandatory: true, downloadUrl: "" },
      buttons: [],
    },
  ])("$name", ({ r, buttons }) => {
    const { aside } = notice(r);
    expect(nodes(aside)).toEqual(["div", ...buttons]);
    const texts = [...aside!.querySelectorAll("button")].map((b) => b.textContent);
    expect(texts).toEqual(buttons.map((b) => (b === "button" ? "前往更新" : "稍后")));
    for (const b of aside!.querySelectorAll("button")) expect(b.hasAttribute("type")).toBe(false);
  });

  it.each([
    { name: "version and notes", r: release, title: "发现新版本 0.10.0", text: release.notes },
    {
      name: "notes absent",
      r: { ...release, notes: undefined },
      title: "发现新版本 0.10.0",
      text: "建议更新到最新版本。",
    },
    { name: "notes empty", r: { ...release, notes: "" }, title: "发现新版本 0.10.0", text: "建议更新到最新版本。" },
    {
      name: "version absent: nothing after the space",
      r: { ...release, latestVersion: undefined as unknown as string },
      title: "发现新版本 ",
      text: release.notes,
    },
  ])("texts: $name", ({ r, title, text }) => {
    const { aside } = notice(r);
    expect(nodes(aside!.querySelector("div"))).toEqual(["strong", "span"]);
    expect(aside!.querySelector("strong")!.textContent).toBe(title);
    expect(aside!.querySelector("span")!.textContent).toBe(text);
  });

  it("sits first in the workspace's content, on both pages", () => {
    for (const page of ["overview", "account"] as const) {
      const { $, unmount } = notice(release, { page });
      expect($("section.main-content")!.firstElementChild!.matches("aside.update-notice")).toBe(true);
      unmount();
    }
  });

  it("the restoring view has none", () => {
    const { $ } = show(state({ restoring: true, release }));
    expect($("aside.update-notice")).toBeNull();
  });
});
