// The page in the client's window, through the WebDriver session: loading,
// finding and using elements, and waiting for it to draw.
//
// Send the driver one command at a time: WebKitWebDriver never answers a
// command sent while another is in flight (no Promise.all over the driver).
import { By, type WebDriver, type WebElement } from "selenium-webdriver";
import { keepOutput } from "./leaks";
import { ORIGIN } from "./paths";
import { STEP_MS, trace, waitFor } from "./wait";

export class Page {
  /** `driver` answers the running session's driver, or throws when there is none. */
  constructor(private readonly driver: () => WebDriver) {}

  /** Waits until the window shows a fully loaded document of the application origin. */
  async waitForDocument(): Promise<void> {
    await waitFor(
      async () => {
        // one command at a time: the driver answers them in order anyway
        const url = await this.driver().getCurrentUrl();
        const ready = await this.driver().executeScript<string>("return document.readyState");
        return url.startsWith(ORIGIN) && ready === "complete";
      },
      { message: "the window never showed a loaded document of the application origin" },
    );
  }

  async navigate(path: string): Promise<void> {
    const began = Date.now();
    await this.driver().get(`${ORIGIN}${path}`);
    trace(`navigated to ${path || "the origin"}`, began);
    await this.waitForDocument();
    trace("document loaded", began);
  }

  /** The document's title (kept for the leak check). */
  async title(): Promise<string> {
    const title = await this.driver().getTitle();
    keepOutput("window-title", title);
    return title;
  }

  /** What the page shows as text, as a person reads it. */
  async visibleText(): Promise<string> {
    return this.driver().executeScript<string>("return document.body ? document.body.innerText : ''");
  }

  /** The first element matching `css`, waiting for it to appear. */
  async find(css: string, timeout = STEP_MS): Promise<WebElement> {
    return waitFor(async () => (await this.driver().findElements(By.css(css)))[0], {
      timeout,
      message: `no element matches ${css}`,
    });
  }

  async findAll(css: string): Promise<WebElement[]> {
    return this.driver().findElements(By.css(css));
  }

  async click(css: string): Promise<void> {
    await (await this.find(css)).click();
  }

  /** Types into the field, replacing what it held. */
  async type(css: string, text: string): Promise<void> {
    const field = await this.find(css);
    await field.clear();
    await field.sendKeys(text);
  }

  async text(css: string): Promise<string> {
    return (await this.find(css)).getText();
  }

  /** Resolves once the document has loaded and two frames have been drawn since. */
  async settle(): Promise<void> {
    await this.driver().executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      if (document.readyState === "complete") frames();
      else addEventListener("load", frames, { once: true });
    `);
  }
}
