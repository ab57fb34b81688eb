// The open document of an editor and its saves. One map for the whole page holds the save running
// for each file, so that a second save, or an editor opening the same file, waits for it. A save
// writes the newest text until the file is up to date, so typing during a write is saved right
// after it and rapid typing never queues one write per keystroke.
import type { CommandFunction } from "../../api/commandTypes";
import type { FileContent } from "../../api/records";
import { pageStorage } from "../../state/storage";
import { draftKey } from "./editorModel";

export interface DocumentRecord {
  key: string;
  projectId: string;
  path: string;
  content: string;
  savedContent: string;
  revision: string | null;
  error: string;
  saving: boolean;
  disposed: boolean;
}

export type SaveStatus = "saved" | "pending" | "saving" | "error";

export type WriteFile = CommandFunction<"write_file">;

const savesInFlight = new Map<string, Promise<void>>();

export function newDocument(projectId: string, path: string, file: FileContent): DocumentRecord {
  return {
    key: `${projectId}:${path}`,
    projectId,
    path,
    content: file.content,
    savedContent: file.content,
    revision: file.revision,
    error: "",
    saving: false,
    disposed: false,
  };
}

export function statusOf(record: DocumentRecord): SaveStatus {
  if (record.error !== "") return "error";
  if (record.saving) return "saving";
  return record.content === record.savedContent ? "saved" : "pending";
}

/** Waits for the save of this file that is running now, if any; its failure is not ours. */
export async function settledSave(key: string): Promise<void> {
  await savesInFlight.get(key)?.catch(() => {});
}

/**
 * Stores the draft while the text differs from the saved one and removes it otherwise. Answers
 * false when the draft could not be stored.
 */
export function storeDraft(record: DocumentRecord, storage: Storage | undefined): boolean {
  const key = draftKey(record.projectId, record.path);
  try {
    if (record.content === record.savedContent) {
      storage?.removeItem(key);
      return true;
    }
    if (!storage) return false;
    storage.setItem(
      key,
      JSON.stringify({ content: record.content, revision: record.revision, savedAt: Date.now() }),
    );
    return true;
  } catch {
    return false;
  }
}

/** Removes a file's stored draft. */
export function discardDraft(projectId: string, path: string): void {
  try {
    pageStorage()?.removeItem(draftKey(projectId, path));
  } catch {
    // A draft that cannot be removed is offered again next time.
  }
}

/**
 * Saves the record's text. Waits for the running save of the same file first and fails with it.
 * A record carrying an error is not written again unless the save is forced. `onChange` runs
 * whenever `saving`, `error` or the saved text changed.
 */
export function saveDocument(
  record: DocumentRecord,
  write: WriteFile,
  onChange: () => void,
  force = false,
): Promise<void> {
  const previous = savesInFlight.get(record.key);
  const run = (async () => {
    if (previous) await previous;
    if (record.content === record.savedContent) return;
    if (record.error !== "" && !force) throw new Error(record.error);
    record.saving = true;
    record.error = "";
    onChange();
    let first = true;
    try {
      while (record.content !== record.savedContent) {
        const text = record.content;
        const written = await write({
          projectId: record.projectId,
          path: record.path,
          content: text,
          revision: record.revision,
          force: force && first,
        });
        first = false;
        record.savedContent = text;
        record.revision = written.revision;
        storeDraft(record, pageStorage());
      }
    } catch (failure) {
      record.error = failure instanceof Error ? failure.message : String(failure);
      storeDraft(record, pageStorage());
      throw failure;
    } finally {
      record.saving = false;
      onChange();
    }
  })();
  savesInFlight.set(record.key, run);
  const clear = () => {
    if (savesInFlight.get(record.key) === run) savesInFlight.delete(record.key);
  };
  run.then(clear, clear);
  return run;
}
