// Steps that several tests take in the window, as a person would.
import { SERVICE, type DevService } from "./devservice";
import type { Kova } from "./kova";

/** Asks for a code for `email`, types the one the service sent and submits it. */
export async function submitEmailCode(kova: Kova, service: DevService, email: string): Promise<void> {
  await kova.page.type("form input[type=email]", email);
  await kova.page.click("button.primary-button");
  await kova.page.find("input[autocomplete=one-time-code]");
  await kova.page.type("input[autocomplete=one-time-code]", await service.latestCode(email));
  await kova.page.click("button.primary-button");
}

/** The kova: address the service's Google start page ends on for `email`, asked as the browser would. */
export async function googleCallback(email: string): Promise<string> {
  const reply = await fetch(`${SERVICE}/dev/google/approve`, {
    method: "POST",
    body: new URLSearchParams({ email, name: "" }),
    headers: { Origin: SERVICE },
    redirect: "manual",
  });
  const location = reply.headers.get("location") ?? "";
  if (!location.startsWith("kova://")) throw new Error(`the Google page ended on ${JSON.stringify(location)}`);
  return location;
}
