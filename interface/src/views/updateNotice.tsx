import type { Actions } from "./actions";
import type { AppState } from "../session/state";
import { present } from "./display";

/** The notice shows a release that offers an update until the user puts it off. */
export function updateNoticeShown(state: Pick<AppState, "release" | "updateDismissed">): boolean {
  return state.release?.updateAvailable === true && !state.updateDismissed;
}

/** The notice of a newer release; nothing unless it is shown. */
export function updateNotice(state: AppState, actions: Actions) {
  if (!updateNoticeShown(state)) return null;
  const release = state.release!;
  return (
    <aside className="update-notice">
      <div>
        <strong>{`发现新版本 ${release.latestVersion ?? ""}`}</strong>
        <span>{present(release.notes) ? release.notes : "建议更新到最新版本。"}</span>
      </div>
      {present(release.downloadUrl) && <button onClick={() => actions.openDownloadPage()}>前往更新</button>}
      {!present(release.mandatory) && (
        <button className="update-later" onClick={() => actions.dismissUpdate()}>
          稍后
        </button>
      )}
    </aside>
  );
}
