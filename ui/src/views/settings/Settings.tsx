// The settings screen: a navigation column and the active section. The frame owns the working
// copy of the settings record (sent whole by every save), the busy flag and success notice of
// the common action step, the template form, and the unsaved-changes guard that asks before the
// shell navigates away.
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { Check, ExternalLink, X } from "lucide-react";
import { call } from "../../api/commands";
import type { LibrarySnapshot, Settings as SettingsRecord } from "../../api/records";
import { runBeforeNavigate } from "../../state/beforeNavigate";
import { cleanIndexing } from "./indexModel";
import { FilesSection, GeneralSection } from "./PreferenceSections";
import { HelpSection } from "./HelpSection";
import { IndexingSection } from "./IndexingSection";
import { InspectorSection } from "./InspectorSection";
import { IntegrationsSection } from "./IntegrationsSection";
import {
  SETTINGS_SAVED,
  followTemplates,
  loadedState,
  synchroniseWorkingCopy,
  templateForm,
  type SectionId,
  type TemplateState,
} from "./settingsModel";
import { SourcesSection } from "./SourcesSection";
import { TemplatesSection } from "./TemplatesSection";
import { ToolsSection } from "./ToolsSection";
import { AiConnectionSection } from "./AiConnectionSection";
import { CLOSED_EDITOR, type ToolEditor } from "./toolsModel";
import { SettingsNav } from "./SettingsNav";
import { useUnsavedSettingsGuard } from "./useUnsavedSettingsGuard";
import type { RunAction } from "./SectionParts";
import "../../styles/settings.css";

export interface SettingsProps {
  data: LibrarySnapshot;
  onRefresh: () => Promise<void>;
  onError: (failure: unknown) => void;
  onIntegrationsChanged: () => Promise<void>;
  onOpenIntegration: (id: string) => Promise<void>;
  onRunOnboarding?: () => void;
}

export default function Settings(props: SettingsProps) {
  const { data, onRefresh, onError, onRunOnboarding, onIntegrationsChanged, onOpenIntegration } =
    props;
  const [active, setActive] = useState<SectionId>("sources");
  const [working, setWorking] = useState<SettingsRecord>(data.settings);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState("");
  const [template, setTemplate] = useState<TemplateState>({
    selectedId: "",
    form: templateForm(undefined),
    loaded: null,
  });
  const [toolEditor, setToolEditor] = useState<ToolEditor>(CLOSED_EDITOR);

  // The working copy follows the snapshot's settings by the synchronisation rule.
  const previous = useRef(data.settings);
  const settingsText = JSON.stringify(data.settings);
  useEffect(() => {
    const before = previous.current;
    previous.current = data.settings;
    if (JSON.stringify(before) === settingsText) return;
    setWorking((current) => synchroniseWorkingCopy(current, before, data.settings));
    // The text stands for the settings: a new object with the same content changes nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settingsText]);

  useUnsavedSettingsGuard({ working, saved: data.settings, template, toolEditor });

  const runAction = useCallback<RunAction>(
    async (work, success) => {
      setBusy(true);
      setNotice("");
      try {
        await work();
        if (success) setNotice(success);
        return true;
      } catch (failure) {
        onError(failure);
        return false;
      } finally {
        setBusy(false);
      }
    },
    [onError],
  );

  const saveSettings = useCallback(
    (event: FormEvent) => {
      event.preventDefault();
      void runAction(async () => {
        const settings = working.indexing
          ? { ...working, indexing: cleanIndexing(working.indexing) }
          : working;
        const saved = await call("save_settings", { settings });
        setWorking(saved);
        await onRefresh();
      }, SETTINGS_SAVED);
    },
    [runAction, working, onRefresh],
  );

  const selectSection = async (target: SectionId) => {
    try {
      if (active === "integrations" && target !== "integrations") await runBeforeNavigate();
      setActive(target);
      setNotice("");
    } catch (failure) {
      onError(failure);
    }
  };

  const loadTemplate = useCallback(
    (id: string) => {
      setTemplate(loadedState(data.templates.find((entry) => entry.id === id)));
      setNotice("");
    },
    [data.templates],
  );

  // The template form follows the snapshot's templates while it holds no edits of its own.
  const templatesSeen = useRef(false);
  const templatesText = JSON.stringify(data.templates);
  useEffect(() => {
    const next = followTemplates(
      template,
      data.templates,
      data.settings.defaultTemplateId,
      templatesSeen.current,
    );
    if (data.templates.length > 0) templatesSeen.current = true;
    if (next) {
      setTemplate(next);
      setNotice("");
    }
    // Only a change of the template list is a reason to look again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [templatesText]);

  const runOnboarding = onRunOnboarding
    ? async () => {
        try {
          await runBeforeNavigate();
        } catch (failure) {
          onError(failure);
          return;
        }
        setWorking(data.settings);
        const selected = data.templates.find((entry) => entry.id === template.selectedId);
        loadTemplate(selected?.id ?? data.templates[0]?.id ?? "");
        setToolEditor(CLOSED_EDITOR);
        onRunOnboarding();
      }
    : undefined;

  const sectionProps = { working, setWorking, busy, onSave: saveSettings };

  return (
    <div className="settings-page">
      <SettingsNav active={active} onSelect={(section) => void selectSection(section)} />
      <div className="settings-content">
        {active === "help" && <HelpSection onRunOnboarding={runOnboarding} />}
        {notice !== "" && (
          <div className="settings-notice" role="status">
            <Check size={16} />
            <span>{notice}</span>
            <button
              type="button"
              className="icon-button"
              aria-label="Dismiss confirmation"
              onClick={() => setNotice("")}
            >
              <X size={14} />
            </button>
          </div>
        )}
        {active === "files" && <FilesSection {...sectionProps} />}
        {active === "general" && (
          <GeneralSection {...sectionProps} onRunOnboarding={runOnboarding} />
        )}
        {active === "sources" && (
          <SourcesSection
            data={data}
            busy={busy}
            runAction={runAction}
            onRefresh={onRefresh}
            onError={onError}
            onShowIndexing={() => void selectSection("indexing")}
          />
        )}
        {active === "templates" && (
          <TemplatesSection
            data={data}
            busy={busy}
            runAction={runAction}
            onRefresh={onRefresh}
            onError={onError}
            state={template}
            setState={setTemplate}
            loadTemplate={loadTemplate}
          />
        )}
        {active === "indexing" && (
          <IndexingSection
            {...sectionProps}
            indexStatus={data.indexStatus}
            onRefresh={onRefresh}
            onError={onError}
          />
        )}
        {active === "tools" && (
          <ToolsSection
            working={working}
            setWorking={setWorking}
            busy={busy}
            runAction={runAction}
            onRefresh={onRefresh}
            editor={toolEditor}
            setEditor={setToolEditor}
          />
        )}
        {active === "ai" && (
          <AiConnectionSection
            {...sectionProps}
            saved={data.settings}
            runAction={runAction}
            onRefresh={onRefresh}
          />
        )}
        {active === "integrations" && (
          <IntegrationsSection
            onIntegrationsChanged={onIntegrationsChanged}
            onOpenIntegration={onOpenIntegration}
          />
        )}
        {active === "inspector" && <InspectorSection {...sectionProps} />}
        <footer className="settings-footer">
          <span>Quillet</span>
          <span>
            Built for your local workspace <ExternalLink size={12} />
          </span>
        </footer>
      </div>
    </div>
  );
}
