// The views under App's keyboard hooks, re-rendered with each state as App would.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import type { AppState } from "../../src/session/state";
import { useEscape, useFocusKeeper } from "../../src/views/keyboard";
import { renderApp } from "../../src/views/root";
import { localEnv } from "./fixtures";
import { fakeActions, type FakeActions } from "./render";

function Keyboard({ s, actions, beside }: { s: AppState; actions: FakeActions; beside?: ReactNode }) {
  useFocusKeeper(s);
  useEscape(s, actions);
  return (
    <>
      {renderApp(s, actions, localEnv)}
      {beside}
    </>
  );
}

/** `beside` renders after the views in every commit (a probe). */
export function mountWithKeyboard(first: AppState, beside?: ReactNode) {
  const actions = fakeActions();
  const result = render(<Keyboard s={first} actions={actions} beside={beside} />);
  return {
    ...result,
    actions,
    $: (selector: string) => result.container.querySelector<HTMLElement>(selector),
    show: (next: AppState) => result.rerender(<Keyboard s={next} actions={actions} beside={beside} />),
  };
}
