// The review of an inspector context: where it goes, its size against the budget, what the scan
// visited and left out, and every part of the exact input in collapsible sections. Shown for the
// prepared context before sending and for the context that produced the shown draft.
import type { InspectorContextView } from "../../api/records";
import { excerptTitle, reviewLines } from "./inspectorModel";

export function ContextReview({
  title,
  context,
}: {
  title: string;
  context: InspectorContextView;
}) {
  const lines = reviewLines(context);
  return (
    <section className="inspector-review" aria-label={title}>
      <h3>{title}</h3>
      <p className="inspector-destination">{context.destination}</p>
      <p className="inspector-count">{lines.size}</p>
      <p className="inspector-count">{lines.coverage}</p>
      {lines.omissions !== null && <p className="inspector-note">{lines.omissions}</p>}
      <p className="inspector-note">{lines.output}</p>
      <details className="inspector-section">
        <summary>Drafting instructions and templates</summary>
        <pre>{context.systemPrompt}</pre>
      </details>
      {context.tree.length > 0 && (
        <details className="inspector-section">
          <summary>Project structure</summary>
          <pre>{context.tree.join("\n")}</pre>
        </details>
      )}
      {context.documents.length > 0 && (
        <details className="inspector-section">
          <summary>Review included file excerpts</summary>
          {context.documents.map((document) => (
            <details key={document.path} className="inspector-excerpt">
              <summary>{excerptTitle(document)}</summary>
              <pre>{document.content}</pre>
            </details>
          ))}
        </details>
      )}
      <details className="inspector-section">
        <summary>Show exact prepared input</summary>
        <pre>{context.prompt}</pre>
      </details>
    </section>
  );
}
