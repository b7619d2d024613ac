// The page's local storage, as the page sees it.
import type { WebDriver } from "selenium-webdriver";

export async function readStorage(driver: WebDriver): Promise<Record<string, string>> {
  const items = await driver.executeScript<Record<string, string>>(
    "return Object.fromEntries(Object.entries(localStorage))",
  );
  return items;
}

export async function setStorageItem(driver: WebDriver, key: string, value: string): Promise<void> {
  await driver.executeScript("localStorage.setItem(arguments[0], arguments[1])", key, value);
}
