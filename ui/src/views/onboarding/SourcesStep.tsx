// Onboarding step 1: connecting project sources by the folder picker or a typed path.
import { useState } from "react";
import { FolderOpen, HardDrive, Trash2 } from "lucide-react";
import { call } from "../../api/commands";
import type { Source } from "../../api/records";
import { StepFrame, type StepProps } from "./StepFrame";

function sourceState(source: Source): string {
  if (source.connected === false) return "Disconnected";
  return source.available ? "Connected" : "Offline";
}

const EXAMPLES = ["Website redesign", "Brand identity", "Next big idea"];

export function SourcesStep({ data, busy, run, onRefresh, onDone }: StepProps) {
  const [path, setPath] = useState("");

  const add = async (text: string) => {
    await call("add_source", { path: text.trim() });
    setPath("");
    await onRefresh();
  };

  const choose = () =>
    run(async () => {
      const chosen = await call("choose_directory");
      if (chosen !== null) await add(chosen);
    });

  const submit = async () => {
    if (await run(async () => (path.trim() === "" ? undefined : add(path)))) onDone();
  };

  return (
    <StepFrame index={0} busy={busy} onSubmit={() => void submit()}>
      <div
        className="onboarding-illustration source-illustration"
        role="img"
        aria-label="A source folder contains your projects"
      >
        <div className="source-root">
          <HardDrive size={16} aria-hidden /> <strong>My projects</strong>{" "}
          <span>project source</span>
        </div>
        {EXAMPLES.map((name, index) => (
          <div key={name} className="source-example" style={{ animationDelay: `${index * 100}ms` }}>
            <FolderOpen size={14} aria-hidden /> {name} <span>project</span>
          </div>
        ))}
      </div>
      <div className="onboarding-row">
        <span className="onboarding-label">Your sources</span>
        <span className="onboarding-count">{data.sources.length.toLocaleString()} added</span>
      </div>
      <ul className="onboarding-sources">
        {data.sources.map((source) => (
          <li key={source.id}>
            <HardDrive size={15} aria-hidden />
            <span className="onboarding-source-text">
              <strong>{source.name}</strong>
              <span title={source.path}>{source.path}</span>
            </span>
            <span className="onboarding-source-state">{sourceState(source)}</span>
            <button
              type="button"
              className="icon-button"
              aria-label={`Remove source ${source.name}`}
              title={`Remove source ${source.name}`}
              onClick={() =>
                void run(async () => {
                  await call("remove_source", { id: source.id });
                  await onRefresh();
                })
              }
            >
              <Trash2 size={14} aria-hidden />
            </button>
          </li>
        ))}
      </ul>
      <button type="button" className="onboarding-add-source" onClick={() => void choose()}>
        <FolderOpen size={18} aria-hidden />
        <span>
          <strong>Add a project source</strong>
          <span>Choose a folder</span>
        </span>
      </button>
      <label className="onboarding-field">
        <span>Or enter a folder path</span>
        <span className="onboarding-inline">
          <input
            value={path}
            onChange={(event) => setPath(event.target.value)}
            placeholder="/home/you/Projects"
            spellCheck={false}
          />
          <button
            type="button"
            className="button"
            disabled={path.trim() === ""}
            onClick={() => void run(() => add(path))}
          >
            Add
          </button>
        </span>
      </label>
      <p className="onboarding-note">
        Add as many sources as you need. Adding or removing a source never moves or deletes your
        files. Sources cannot overlap.
      </p>
    </StepFrame>
  );
}
