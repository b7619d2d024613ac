// The page's local storage, as the page sees it. The tokens the client keeps
// there (every key that names a token) are noted for the check that no token
// leaks into the run's outputs.
import type { WebDriver } from "selenium-webdriver";
import { noteTokens } from "./leaks";

const isTokenKey = (key: string) => /token/i.test(key);

export class LocalStorage {
  /** `driver` answers the running session's driver, or throws when there is none. */
  constructor(private readonly driver: () => WebDriver) {}

  /** Every item, as the page sees them. */
  async read(): Promise<Record<string, string>> {
    const items = await this.driver().executeScript<Record<string, string>>(
      "return Object.fromEntries(Object.entries(localStorage))",
    );
    noteTokens(
      Object.entries(items)
        .filter(([key]) => isTokenKey(key))
        .map(([, value]) => value),
    );
    return items;
  }

  async set(key: string, value: string): Promise<void> {
    if (isTokenKey(key)) noteTokens([value]);
    await this.driver().executeScript("localStorage.setItem(arguments[0], arguments[1])", key, value);
  }
}
