// The "Tools & launchers" section: the built-in launchers, the supported tools with what this
// machine has installed (each switch saved at once), and the custom tools with their editor. The
// editor's state is held by the frame so that the unsaved-changes guard sees it.
import { useState, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { Plus, RefreshCw, SquareTerminal, Trash2 } from "lucide-react";
import { call } from "../../api/commands";
import type { Settings, SupportedToolSettings, Tool } from "../../api/records";
import { useDialogs } from "../../components/DialogService";
import { useCommand } from "../../state/useCommand";
import { BUILT_IN_LAUNCHERS } from "../projects/launcherLabels";
import {
  SUPPORTED_TOOLS,
  supportedToolSettings,
  type SupportedToolId,
} from "../projects/projectRules";
import { TitleBlock, type RunAction } from "./SectionParts";
import { SupportedToolRow } from "./SupportedToolRow";
import { ToolEditorForm } from "./ToolEditorForm";
import {
  CLOSED_EDITOR,
  openToolEditor,
  toolFromEditor,
  toolsAfterSave,
  withSupportedTool,
  type Detection,
  type ToolEditor,
} from "./toolsModel";

interface ToolsProps {
  working: Settings;
  setWorking: Dispatch<SetStateAction<Settings>>;
  busy: boolean;
  runAction: RunAction;
  onRefresh: () => Promise<void>;
  editor: ToolEditor;
  setEditor: Dispatch<SetStateAction<ToolEditor>>;
}

export function ToolsSection(props: ToolsProps) {
  const { working, setWorking, busy, runAction, onRefresh, editor, setEditor } = props;
  const dialogs = useDialogs();
  const [counter, setCounter] = useState(0);

  // Each "Detect installed" asks again; until the answer the rows show no earlier result.
  const detected = useCommand(String(counter), () => call("detect_supported_tools"));
  const detecting = detected.loading;
  const detection: Detection = detected.value;
  const detectionError = detected.error;

  const saveWith = (settings: Settings, success?: string, after?: () => void) =>
    runAction(async () => {
      const saved = await call("save_settings", { settings });
      setWorking(saved);
      after?.();
      await onRefresh();
    }, success);

  const changeTool = (id: SupportedToolId, value: SupportedToolSettings) =>
    void saveWith(withSupportedTool(working, id, value));

  const saveTool = (event: FormEvent) => {
    event.preventDefault();
    void runAction(async () => {
      const tool = toolFromEditor(editor, () => crypto.randomUUID());
      const saved = await call("save_settings", {
        settings: { ...working, tools: toolsAfterSave(working.tools, tool) },
      });
      setWorking(saved);
      setEditor(CLOSED_EDITOR);
      await onRefresh();
    }, "Tool saved. Find it in the project’s more-tools menu.");
  };

  const removeTool = async (tool: Tool) => {
    const confirmed = await dialogs.confirm({
      title: "Remove launcher?",
      message: `Remove the “${tool.name}” launcher?`,
      confirmLabel: "Remove launcher",
      danger: true,
    });
    if (!confirmed) return;
    await saveWith(
      { ...working, tools: working.tools.filter((entry) => entry.id !== tool.id) },
      "Tool removed.",
    );
  };

  const blocked = busy || detecting;
  return (
    <section className="settings-section" aria-label="Tools & launchers">
      <TitleBlock id="tools" />
      <div className="settings-card">
        <div className="settings-card-head">
          <div>
            <h2>Built-in launchers</h2>
            <p>Available from the project toolbar.</p>
          </div>
        </div>
        <ul className="tool-badges" aria-label="Built-in launchers">
          {BUILT_IN_LAUNCHERS.map((label) => (
            <li key={label} className="settings-badge">
              {label}
            </li>
          ))}
        </ul>
        <p className="settings-help">
          Open folders, terminals, and files with your desktop's tools.
        </p>
      </div>

      <div className="settings-card">
        <div className="settings-card-head">
          <div>
            <h2>Supported tools</h2>
            <p>Choose your apps. Expand a row to enable Desktop and CLI separately.</p>
          </div>
          <button
            type="button"
            className="button small"
            disabled={blocked}
            onClick={() => setCounter((value) => value + 1)}
          >
            <RefreshCw size={14} className={detecting ? "spinning" : undefined} /> Detect installed
          </button>
        </div>
        {detectionError !== "" && (
          <p role="alert" className="form-error">
            {"Could not detect installed tools. " + detectionError}
          </p>
        )}
        <ul className="supported-tools" aria-label="Supported tools">
          {SUPPORTED_TOOLS.map(([id, name]) => (
            <SupportedToolRow
              key={id}
              id={id}
              name={name}
              settings={supportedToolSettings(working, id)}
              found={detection?.[id]}
              detecting={detecting}
              blocked={blocked}
              onChange={(value) => changeTool(id, value)}
            />
          ))}
        </ul>
        <p className="settings-help">
          Changes save automatically. CLI opens a terminal in the project folder. Desktop opens the
          project in the app.
        </p>
      </div>

      <div className="settings-card">
        <div className="settings-card-head">
          <div>
            <h2>Custom tools</h2>
            <p>Add an editor, terminal, or your own executable.</p>
          </div>
          <button
            type="button"
            className="button small"
            onClick={() => setEditor(openToolEditor(undefined))}
          >
            <Plus size={14} /> Add tool
          </button>
        </div>
        {working.tools.length === 0 ? (
          <p className="settings-muted">No custom tools yet.</p>
        ) : (
          <ul className="source-list" aria-label="Custom tools">
            {working.tools.map((tool) => (
              <li key={tool.id} className="source-row" aria-label={tool.name}>
                <SquareTerminal size={18} />
                <div className="source-text">
                  <strong>{tool.name}</strong>
                  <code>{tool.executable}</code>
                </div>
                <button
                  type="button"
                  className="button small"
                  onClick={() => setEditor(openToolEditor(tool))}
                >
                  Edit
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label={`Remove ${tool.name}`}
                  disabled={busy}
                  onClick={() => void removeTool(tool)}
                >
                  <Trash2 size={14} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>

      {editor.open && (
        <ToolEditorForm editor={editor} setEditor={setEditor} busy={busy} onSubmit={saveTool} />
      )}
    </section>
  );
}
