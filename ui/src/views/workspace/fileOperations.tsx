// The file operation controller of the explorer: the in-memory clipboard, and every copy, move or
// delete planned by the back end first, confirmed when it deletes or would take entries out of an
// AI-excluded location, and carried out with the plan's token. Only one operation runs at a time;
// a second request while one is busy is ignored.
import { useCallback, useEffect, useRef, useState, type DragEvent } from "react";
import { call, errorText } from "../../api/commands";
import type {
  DirectoryEntry,
  FileOperationPreview,
  FileOperationRequest,
  FileOperationResult,
} from "../../api/records";
import { Modal } from "../../components/Modal";
import { EXPLORER_DROP_RULES, FILE_DRAG_TYPE, readDroppedPaths } from "../../state/fileDrag";
import { clipboardAfter, type FileClipboard } from "./workspaceModel";

export interface FileOperationsOptions {
  projectId: string;
  /** The save guard of the project view; rejects when the open file could not be saved. */
  guard: () => Promise<void>;
  onCompleted: (request: FileOperationRequest, result: FileOperationResult) => void;
  /**
   * The back end refused a plan or its execution: what it refused may be out of date (an entry
   * removed on disk), so the view lists its folders again.
   */
  onFailed: () => void;
  onError: (sentence: string) => void;
}

interface Pending {
  request: FileOperationRequest;
  plan: FileOperationPreview;
}

const VERBS = { copy: "Copied", move: "Moved", delete: "Deleted" } as const;

export function useFileOperations({
  projectId,
  guard,
  onCompleted,
  onFailed,
  onError,
}: FileOperationsOptions) {
  const [clipboard, setClipboard] = useState<FileClipboard | null>(null);
  const [running, setRunning] = useState(false);
  const [executing, setExecuting] = useState(false);
  const [pending, setPending] = useState<Pending | null>(null);
  const [status, setStatus] = useState("");
  // Guards against a second start between a click and the next render.
  const busyRef = useRef(false);
  const aliveRef = useRef(true);
  useEffect(() => {
    aliveRef.current = true;
    return () => {
      aliveRef.current = false;
    };
  }, []);
  const busy = running || pending !== null;

  const execute = useCallback(
    async (request: FileOperationRequest, plan: FileOperationPreview) => {
      setExecuting(true);
      let guarded = false;
      try {
        await guard();
        guarded = true;
        const result = await call("execute_file_operation", {
          projectId,
          request,
          confirmationToken: plan.confirmationToken,
        });
        if (!aliveRef.current) return;
        setPending(null);
        setClipboard((current) => clipboardAfter(current, request, result));
        onCompleted(request, result);
        setStatus(`${VERBS[request.kind]} ${result.completed.length} item(s).`);
        if (result.error) onError(result.error);
      } catch (failure) {
        if (!aliveRef.current) return;
        setPending(null);
        onError(errorText(failure));
        if (guarded) onFailed();
      } finally {
        if (aliveRef.current) setExecuting(false);
      }
    },
    [guard, projectId, onCompleted, onFailed, onError],
  );

  const start = useCallback(
    async (request: FileOperationRequest) => {
      if (busyRef.current || pending) return;
      busyRef.current = true;
      setRunning(true);
      let planning = false;
      try {
        await guard();
        planning = true;
        const plan = await call("preview_file_operation", { projectId, request });
        if (!aliveRef.current) return;
        if (request.kind === "delete" || plan.protectionChanges.length > 0) {
          setPending({ request, plan });
        } else {
          await execute(request, plan);
        }
      } catch (failure) {
        if (aliveRef.current) {
          onError(errorText(failure));
          if (planning) onFailed();
        }
      } finally {
        busyRef.current = false;
        if (aliveRef.current) setRunning(false);
      }
    },
    [guard, projectId, execute, onFailed, onError, pending],
  );

  const mark = (kind: FileClipboard["kind"], entries: DirectoryEntry[]) => {
    if (busy || entries.length === 0) return;
    setClipboard({ kind, paths: entries.map((entry) => entry.path) });
    setStatus(
      `${entries.length} item(s) ${kind === "move" ? "cut" : "copied"}. Open a destination folder and paste.`,
    );
  };

  const paste = (destination: string) => {
    if (!clipboard) return;
    void start({ kind: clipboard.kind, paths: clipboard.paths, destination });
  };

  const remove = (entries: DirectoryEntry[]) => {
    if (entries.length === 0) return;
    void start({ kind: "delete", paths: entries.map((entry) => entry.path), destination: null });
  };

  const clear = () => {
    if (busy) return;
    setClipboard(null);
    setStatus("");
  };

  const drop = (event: DragEvent, destination: string) => {
    event.preventDefault();
    if (busy) return;
    const data = readDroppedPaths(
      event.dataTransfer.getData(FILE_DRAG_TYPE),
      projectId,
      EXPLORER_DROP_RULES,
    );
    if ("error" in data) {
      onError(data.error);
      return;
    }
    const copy = event.ctrlKey || event.metaKey;
    void start({ kind: copy ? "copy" : "move", paths: data.paths, destination });
  };

  const dialog = pending && (
    <OperationDialog
      pending={pending}
      executing={executing}
      onCancel={() => {
        if (!executing) setPending(null);
      }}
      onConfirm={() => void execute(pending.request, pending.plan)}
    />
  );

  return {
    clipboard,
    busy,
    status,
    cut: (entries: DirectoryEntry[]) => mark("move", entries),
    copy: (entries: DirectoryEntry[]) => mark("copy", entries),
    paste,
    remove,
    clear,
    drop,
    dialog,
  };
}

export type FileOperations = ReturnType<typeof useFileOperations>;

function OperationDialog({
  pending,
  executing,
  onCancel,
  onConfirm,
}: {
  pending: Pending;
  executing: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { request, plan } = pending;
  const remove = request.kind === "delete";
  const verb = request.kind === "copy" ? "Copy" : "Move";
  return (
    <Modal
      title={remove ? "Permanently delete selected items?" : `${verb} outside protected locations?`}
      onClose={onCancel}
    >
      <p>
        {remove
          ? "These files and folders, including all folder contents, will be permanently deleted. This cannot be undone and does not use the Trash."
          : `Some items will no longer be excluded from AI at the destination. They may become available to search, indexing and the Assistant. Review these paths before you ${verb.toLowerCase()} them.`}
      </p>
      {remove && plan.protectedCount > 0 && (
        <p>This selection includes {plan.protectedCount} protected or excluded entries.</p>
      )}
      <ul className="operation-list">
        {plan.items.map((item) => (
          <li key={item.source}>
            <strong>{item.source}</strong>
            {item.destination && ` → ${item.destination}`}
          </li>
        ))}
      </ul>
      {!remove && (
        <>
          <p>{plan.protectionChanges.length} entries will lose exclusion protection:</p>
          <ul className="operation-list">
            {plan.protectionChanges.map((change) => (
              <li key={change.source}>
                {change.source} → {change.destination} <small>{change.reason}</small>
              </li>
            ))}
          </ul>
        </>
      )}
      <div className="dialog-actions">
        <button type="button" className="button" disabled={executing} onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className={`button ${remove ? "danger" : "primary"}`}
          disabled={executing}
          onClick={onConfirm}
        >
          {executing ? "Working…" : remove ? "Delete permanently" : `${verb} anyway`}
        </button>
      </div>
    </Modal>
  );
}
