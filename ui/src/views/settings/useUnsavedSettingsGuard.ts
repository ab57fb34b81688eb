// The settings screen's unsaved-changes guard: before the shell navigates away it asks whether to
// discard the working copy's edits, the template form's and the tool editor's, and refuses the
// navigation when the user keeps them.
import { useEffect, useRef } from "react";
import type { Settings } from "../../api/records";
import { useDialogs } from "../../components/DialogService";
import { BEFORE_NAVIGATE_EVENT, type BeforeNavigateDetail } from "../../state/beforeNavigate";
import {
  UNSAVED_SETTINGS_MESSAGE,
  formText,
  settingsDirty,
  type TemplateState,
} from "./settingsModel";
import { toolEditorTexts, type ToolEditor } from "./toolsModel";

export interface GuardedState {
  working: Settings;
  saved: Settings;
  template: TemplateState;
  toolEditor: ToolEditor;
}

/** Guards the state of the latest render for as long as the screen is shown. */
export function useUnsavedSettingsGuard(state: GuardedState): void {
  const dialogs = useDialogs();
  // The guard reads the latest state through a ref, so the listener is added once.
  const guardState = useRef(state);
  useEffect(() => {
    guardState.current = state;
  });
  useEffect(() => {
    const listener = (event: Event) => {
      const { working: copy, saved, template: form, toolEditor: tool } = guardState.current;
      const forms = [{ current: formText(form.form), loaded: form.loaded }, toolEditorTexts(tool)];
      if (!settingsDirty(copy, saved, forms)) return;
      const detail = (event as CustomEvent<BeforeNavigateDetail>).detail;
      detail.promises.push(
        dialogs
          .confirm({
            title: "Discard unsaved changes?",
            message:
              "Leave Settings and discard your unsaved changes? Save the current form first to keep them.",
            confirmLabel: "Discard changes",
            danger: true,
          })
          .then((leave) => {
            if (!leave) throw new Error(UNSAVED_SETTINGS_MESSAGE);
          }),
      );
    };
    window.addEventListener(BEFORE_NAVIGATE_EVENT, listener);
    return () => window.removeEventListener(BEFORE_NAVIGATE_EVENT, listener);
  }, [dialogs]);
}
