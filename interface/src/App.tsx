import { useMemo, useRef, useState } from "react";
import { initialMembers, initialState, type AppState } from "./session/state";
import type { Store } from "./session/ports";
import { renderApp } from "./views/root";

export default function App() {
  const [state, setState] = useState<AppState>(initialState);
  // Flows read the latest state after every wait, not the render's snapshot.
  const latest = useRef(state);
  const members = useRef(initialMembers());
  const store = useMemo<Store>(
    () => ({
      get: () => latest.current,
      set: (patch) => {
        latest.current = { ...latest.current, ...patch };
        setState(latest.current);
      },
      members: members.current,
    }),
    [],
  );
  void store;
  return renderApp(state);
}
