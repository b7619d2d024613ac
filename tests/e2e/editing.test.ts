// The Edit menu's shortcuts, pressed as real keys on the window, edit the
// text of the interface's fields (select all, cut, copy, paste, undo, redo).
import { describe, expect, it } from "vitest";
import { useKova } from "./harness/kova";

const kova = useKova();
const FIELD = "form input[type=email]";

describe("edit shortcuts in the e-mail field", () => {
  it("select, cut, paste, copy, undo and redo the field's text", async () => {
    await kova.client.start();
    await kova.page.type(FIELD, "ada@example.com");
    const [window] = await kova.screen.windows();
    await kova.desktop.x("xdotool", ["windowfocus", "--sync", window.id]);
    const value = () =>
      kova.client.driver.executeScript<string>(`return document.querySelector(${JSON.stringify(FIELD)}).value`);
    const press = async (...keys: string[]) => {
      await kova.desktop.x("xdotool", ["key", "--clearmodifiers", "--delay", "80", ...keys]);
      await kova.page.settle();
    };

    const steps: [string, string[], string][] = [
      ["Ctrl+A then Ctrl+X cuts the whole text", ["ctrl+a", "ctrl+x"], ""],
      ["Ctrl+V pastes it back", ["ctrl+v"], "ada@example.com"],
      [
        "Ctrl+A, Ctrl+C, End, Ctrl+V copies it once more",
        ["ctrl+a", "ctrl+c", "End", "ctrl+v"],
        "ada@example.comada@example.com",
      ],
      ["Ctrl+Z undoes the paste", ["ctrl+z"], "ada@example.com"],
      ["Ctrl+Shift+Z redoes it", ["ctrl+shift+z"], "ada@example.comada@example.com"],
    ];
    for (const [what, keys, expected] of steps) {
      await press(...keys);
      expect(await value(), what).toBe(expected);
    }
  });
});
