// The "How To & Help" section: the built-in guide, the same document the program serves as
// /help.html, imported into the bundle at build time. Because the markup is part of the program
// itself (never fetched or built from data), inserting it as markup is safe. Links within the
// guide move inside the article instead of changing the page's address.
import { useMemo, type MouseEvent } from "react";
import { Sparkles } from "lucide-react";
import guide from "../../../help.html?raw";

export const GUIDE_ID = "quillet-help";
// Room between the sticky bar and a topic the guide's links move to.
const TOPIC_GAP = 12;

/** The guide's content and its style text; empty texts when either is missing. */
export function parseGuide(html: string): { content: string; style: string } {
  const document = new DOMParser().parseFromString(html, "text/html");
  return {
    content: document.getElementById(GUIDE_ID)?.innerHTML ?? "",
    style: document.querySelector("style")?.textContent ?? "",
  };
}

export function HelpSection({ onRunOnboarding }: { onRunOnboarding?: () => Promise<void> }) {
  const { content, style } = useMemo(() => parseGuide(guide), []);

  const followLink = (event: MouseEvent<HTMLElement>) => {
    const link = (event.target as Element).closest("a");
    const address = link?.getAttribute("href");
    if (!address?.startsWith("#")) return;
    event.preventDefault();
    let target: HTMLElement | null;
    try {
      target = event.currentTarget.querySelector<HTMLElement>(address);
    } catch {
      return;
    }
    if (!target) return;
    // The bar above the guide stays at the top of the column while it scrolls: the target lands
    // just below it instead of under it.
    const bar = event.currentTarget.parentElement?.querySelector<HTMLElement>(".help-bar");
    target.style.scrollMarginTop = `${(bar?.offsetHeight ?? 0) + TOPIC_GAP}px`;
    target.scrollIntoView({ block: "start" });
    target.tabIndex = -1;
    target.focus({ preventScroll: true });
  };

  return (
    <section className="settings-help-page" aria-label="How To & Help">
      <div className="help-bar">
        <span className="eyebrow">HOW TO &amp; HELP</span>
        {onRunOnboarding && (
          <button type="button" className="button primary" onClick={() => void onRunOnboarding()}>
            <Sparkles size={14} /> Run onboarding
          </button>
        )}
      </div>
      <style>{style}</style>
      <article
        id={GUIDE_ID}
        className="selectable"
        onClick={followLink}
        dangerouslySetInnerHTML={{ __html: content }}
      />
    </section>
  );
}
