// The "Project inspector" section: the draft limits, the exclusion patterns of every scan, and
// the prompt profiles with their Markdown attachments, all edited in the working copy and saved
// whole by the frame's common save step. The browser's field validation guards the shown
// profile; the back end judges the rest.
import { useState } from "react";
import { Plus, Save, Trash2 } from "lucide-react";
import type { InspectorSettings } from "../../api/records";
import { MarkdownView } from "../../components/MarkdownView";
import { Select } from "../../components/Select";
import type { WorkingCopyProps } from "./PreferenceSections";
import { TitleBlock } from "./SectionParts";
import {
  MAX_ATTACHMENTS,
  MAX_PROFILES,
  PROFILE_NAME_LIMIT,
  addProfile,
  editProfile,
  profileOptions,
  removeProfile,
  shownProfile,
} from "./inspectorModel";

/** A number field's text: 0 shows as an empty field. */
const numberText = (value: number) => (value === 0 ? "" : String(value));

/** A collapsed Markdown preview of one attachment, rendered only while it is open. */
function AttachmentPreview({ index, text }: { index: number; text: string }) {
  const [open, setOpen] = useState(false);
  return (
    <details
      className="inspector-preview"
      onToggle={(event) => setOpen((event.target as HTMLDetailsElement).open)}
    >
      <summary>Preview template {index}</summary>
      {open &&
        (text.trim() === "" ? (
          <p className="settings-muted">Enter Markdown to see a preview.</p>
        ) : (
          <MarkdownView content={text} allowImages={false} />
        ))}
    </details>
  );
}

export function InspectorSection({ working, setWorking, busy, onSave }: WorkingCopyProps) {
  const [selectedId, setSelectedId] = useState(working.inspector?.defaultProfileId ?? "");
  const inspector = working.inspector;
  if (!inspector) {
    return (
      <section className="settings-section" aria-label="Project inspector">
        <TitleBlock id="inspector" />
        <p className="settings-muted">Open the desktop app to manage inspector settings.</p>
      </section>
    );
  }

  const shown = shownProfile(inspector, selectedId);
  const update = (change: (current: InspectorSettings) => InspectorSettings) =>
    setWorking((current) =>
      current.inspector ? { ...current, inspector: change(current.inspector) } : current,
    );
  const editShown = (change: Parameters<typeof editProfile>[2]) => {
    if (shown) update((current) => editProfile(current, shown.id, change));
  };
  const attachments = shown?.templates ?? [];
  const setAttachments = (templates: string[]) => editShown({ templates });

  const newProfile = () => {
    const change = addProfile(inspector, shown, crypto.randomUUID());
    update(() => change.inspector);
    setSelectedId(change.selectedId);
  };
  const dropProfile = () => {
    if (!shown) return;
    const change = removeProfile(inspector, shown.id);
    update(() => change.inspector);
    setSelectedId(change.selectedId);
  };

  return (
    <section className="settings-section" aria-label="Project inspector">
      <TitleBlock id="inspector" />
      <form className="settings-card" onSubmit={onSave}>
        <div className="settings-grid">
          <label className="field">
            <span>Maximum output tokens</span>
            <input
              type="number"
              required
              min={1}
              max={200000}
              disabled={busy}
              value={numberText(inspector.outputTokens)}
              onChange={(event) =>
                update((current) => ({ ...current, outputTokens: Number(event.target.value) }))
              }
            />
          </label>
          <label className="field">
            <span>Maximum time in minutes</span>
            <input
              type="number"
              required
              min={1}
              max={180}
              disabled={busy}
              value={numberText(inspector.timeoutMinutes)}
              onChange={(event) =>
                update((current) => ({ ...current, timeoutMinutes: Number(event.target.value) }))
              }
            />
          </label>
        </div>
        <label className="field">
          <span>Inspector exclusion patterns</span>
          <textarea
            rows={3}
            className="mono"
            spellCheck={false}
            disabled={busy}
            placeholder={"internal/\n**/customer-notes*.md"}
            value={inspector.excludePatterns?.join("\n") ?? ""}
            onChange={(event) =>
              update((current) => ({ ...current, excludePatterns: event.target.value.split("\n") }))
            }
          />
          <small className="settings-help">
            One Git-style pattern per line. These apply to every inspector scan. A project can add
            its own patterns in a root .inspectorignore file.
          </small>
        </label>
        <div className="inspector-selector">
          <div className="field">
            <label id="inspector-profile-label" htmlFor="inspector-profile">
              Prompt profile
            </label>
            <Select
              id="inspector-profile"
              ariaLabelledBy="inspector-profile-label"
              searchable
              disabled={busy}
              value={shown?.id ?? ""}
              options={profileOptions(inspector)}
              onChange={setSelectedId}
            />
          </div>
          <button
            type="button"
            className="button"
            disabled={busy || inspector.profiles.length >= MAX_PROFILES}
            onClick={newProfile}
          >
            <Plus size={14} /> New profile
          </button>
        </div>
        {shown && (
          <>
            <label className="field">
              <span>Profile name</span>
              <input
                type="text"
                required
                maxLength={PROFILE_NAME_LIMIT}
                disabled={busy}
                value={shown.name}
                onChange={(event) => editShown({ name: event.target.value })}
              />
            </label>
            <label className="field">
              <span>Scan prompt</span>
              <textarea
                rows={5}
                required
                disabled={busy}
                value={shown.prompt}
                onChange={(event) => editShown({ prompt: event.target.value })}
              />
            </label>
            <div className="settings-actions">
              <button
                type="button"
                className="button"
                disabled={busy || shown.id === inspector.defaultProfileId}
                onClick={() => update((current) => ({ ...current, defaultProfileId: shown.id }))}
              >
                Make default
              </button>
              <button
                type="button"
                className="button danger"
                disabled={busy || inspector.profiles.length <= 1}
                onClick={dropProfile}
              >
                <Trash2 size={14} /> Remove profile
              </button>
            </div>
            <h3>Markdown attachments</h3>
            <p className="settings-help">
              Write the headings, order and formatting the model should follow. Attachments are
              included with this profile in the order shown.
            </p>
            {attachments.map((text, index) => (
              <div className="inspector-attachment" key={index}>
                <label className="field">
                  <span>Markdown template {index + 1}</span>
                  <textarea
                    rows={5}
                    required
                    className="mono"
                    spellCheck={false}
                    disabled={busy}
                    value={text}
                    onChange={(event) =>
                      setAttachments(
                        attachments.map((entry, at) => (at === index ? event.target.value : entry)),
                      )
                    }
                  />
                </label>
                <AttachmentPreview index={index + 1} text={text} />
                <button
                  type="button"
                  className="button small"
                  disabled={busy}
                  onClick={() => setAttachments(attachments.filter((_, at) => at !== index))}
                >
                  <Trash2 size={14} /> Remove attachment {index + 1}
                </button>
              </div>
            ))}
          </>
        )}
        <div className="settings-actions">
          <button
            type="button"
            className="button"
            disabled={busy || attachments.length >= MAX_ATTACHMENTS}
            onClick={() => setAttachments([...attachments, ""])}
          >
            <Plus size={14} /> Add Markdown attachment
          </button>
          <button type="submit" className="button primary" disabled={busy}>
            <Save size={14} /> Save inspector settings
          </button>
        </div>
      </form>
    </section>
  );
}
