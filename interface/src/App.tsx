import { useEffect, useRef, useState } from "react";
import type { Actions } from "./views/actions";
import type { Clock, DeepLinkPort, KeyValueStorage, Ports, ShellPort, Store } from "./session/ports";
import { tokenStorage } from "./session/storedTokens";
import { normalizeCode, scheduleResendTick, sendEmailCode, submitEmailForm } from "./flows/emailCode";
import { checkForUpdate, openDownloadPage } from "./flows/update";
import {
  bindTelegram,
  bindWallet,
  cancelTelegramWait,
  cancelWalletWait,
  openExternal,
  signInWithTelegram,
  signInWithWallet,
} from "./flows/challengeExchange";
import { cancelSignIn, confirmSignIn, startDeepLinkSubscription } from "./flows/deepLinks";
import { startGoogleSignIn } from "./flows/googleSignIn";
import { withTimeLimit } from "./service/requests";
import { restoreSession } from "./session/restore";
import { launchAddresses, openAddress, secretStore, skeletons, subscribeToAddresses } from "./shell/shellOperations";
import { signOut } from "./session/session";
import { initialMembers, initialState, type AppState } from "./session/state";
import { useEscape, useFocusKeeper } from "./views/keyboard";
import { renderGuarded } from "./views/root";

const shell: ShellPort = { openUrl: openAddress, skeletons };

const deepLinks: DeepLinkPort = { launchAddresses, subscribe: subscribeToAddresses };

const clock: Clock = {
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
  now: () => Date.now(),
};

// The window's fetch, called as a plain function, never as a method of the
// ports; every request within its time limit.
const send = withTimeLimit((input, init) => window.fetch(input, init), clock);

// Read lazily, so the window's storage is touched only when a flow uses it.
const localStorage: KeyValueStorage = {
  getItem: (key) => window.localStorage.getItem(key),
  setItem: (key, value) => window.localStorage.setItem(key, value),
  removeItem: (key) => window.localStorage.removeItem(key),
};

// The desktop's keyring; local storage only where the desktop has none.
const storage = tokenStorage(secretStore, localStorage, clock);

function buildActions(ports: Ports): Actions {
  const { store } = ports;
  return {
    setEmailInput: (text) => store.set({ emailInput: text }),
    signOut: () => void signOut(ports),
    setPage: (page) => store.set({ page }),
    dismissUpdate: () => store.set({ updateDismissed: true }),
    setCodeInput: (text) => store.set({ codeInput: normalizeCode(text) }),
    // Never let the form's default submission reload the view.
    submitEmailForm: (event) => {
      event.preventDefault();
      void submitEmailForm(ports);
    },
    sendEmailCode: () => void sendEmailCode(ports),
    signInWithTelegram: () => void signInWithTelegram(ports),
    bindTelegram: () => void bindTelegram(ports),
    cancelTelegramWait: () => cancelTelegramWait(store),
    signInWithWallet: () => void signInWithWallet(ports),
    bindWallet: () => void bindWallet(ports),
    cancelWalletWait: () => cancelWalletWait(store),
    startGoogleSignIn: () => void startGoogleSignIn(ports),
    // The reopen buttons ignore whether the opening succeeded.
    reopen: (url) => void openExternal(ports.shell, url),
    openDownloadPage: () => void openDownloadPage(ports),
    confirmSignIn: (shown) => confirmSignIn(ports, shown),
    cancelSignIn: () => cancelSignIn(store),
  };
}

export default function App() {
  const [state, setState] = useState<AppState>(initialState);
  // Flows read the latest state after every wait, not the render's snapshot.
  const latest = useRef(state);
  const [ports] = useState<Ports>(() => {
    const store: Store = {
      get: () => latest.current,
      set: (patch) => {
        latest.current = { ...latest.current, ...patch };
        setState(latest.current);
      },
      members: initialMembers(),
    };
    return { store, fetch: send, storage, shell, deepLinks, clock };
  });
  const [actions] = useState(() => buildActions(ports));

  useEffect(() => {
    // Start-up tasks, in this order: the restore (a second mount starts no
    // second restore), then the deep-link subscription and the
    // update check.
    void restoreSession(ports);
    const endDeepLinks = startDeepLinkSubscription(ports);
    void checkForUpdate(ports);
    return endDeepLinks;
  }, [ports]);

  // A fresh one-second timer per value of the countdown, dropped when the
  // value changes or App goes away.
  useEffect(() => scheduleResendTick(ports), [ports, state.resendSeconds]);

  useFocusKeeper(state);
  useEscape(state, actions);

  return renderGuarded(state, actions);
}
