import { cleanup, render } from "@testing-library/react";
import { afterEach, vi, type Mock } from "vitest";
import type { Actions } from "../../src/views/actions";
import type { AppState } from "../../src/session/state";
import type { ViewEnv } from "../../src/views/display";
import { renderApp } from "../../src/views/root";
import { localEnv } from "./fixtures";

// Vitest runs without globals here, so Testing Library cannot clean up by itself.
afterEach(cleanup);

export type FakeActions = { [K in keyof Actions]: Mock<Actions[K]> };

// Every member, so a new action fails the type check until it is listed here.
const actionNames = {
  setEmailInput: true,
  setCodeInput: true,
  submitEmailForm: true,
  sendEmailCode: true,
  signOut: true,
  setPage: true,
  signInWithTelegram: true,
  bindTelegram: true,
  cancelTelegramWait: true,
  signInWithWallet: true,
  bindWallet: true,
  cancelWalletWait: true,
  startGoogleSignIn: true,
  reopen: true,
  openDownloadPage: true,
  dismissUpdate: true,
  confirmSignIn: true,
  cancelSignIn: true,
} satisfies Record<keyof Actions, true>;

export function fakeActions(): FakeActions {
  return Object.fromEntries(Object.keys(actionNames).map((name) => [name, vi.fn()])) as unknown as FakeActions;
}

/** Renders the view the state calls for, with recording actions. */
export function show(state: AppState, env: ViewEnv = localEnv) {
  const actions = fakeActions();
  const result = render(renderApp(state, actions, env));
  const $ = (selector: string) => result.container.querySelector<HTMLElement>(selector);
  const $$ = (selector: string) => [...result.container.querySelectorAll<HTMLElement>(selector)];
  return { ...result, actions, $, $$ };
}

/** The child nodes as the tree describes them: tag.class for elements, quoted text for text nodes. */
export function nodes(element: Element | null): string[] {
  return [...(element?.childNodes ?? [])].map((node) =>
    node.nodeType === Node.TEXT_NODE
      ? JSON.stringify(node.textContent)
      : [(node as Element).tagName.toLowerCase(), ...(node as Element).classList].join("."),
  );
}
