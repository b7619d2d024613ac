// Steps that several tests take in the window, as a person would.
import type { DevService } from "./devservice";
import type { Kova } from "./kova";

/** Asks for a code for `email`, types the one the service sent and submits it. */
export async function submitEmailCode(kova: Kova, service: DevService, email: string): Promise<void> {
  await kova.type("form input[type=email]", email);
  await kova.click("button.primary-button");
  await kova.find("input[autocomplete=one-time-code]");
  await kova.type("input[autocomplete=one-time-code]", await service.latestCode(email));
  await kova.click("button.primary-button");
}
