// The main area below the top bar. Screen modules are loaded on first use; while one loads the
// area shows a spinner.
import { lazy, Suspense } from "react";
import { Spinner } from "../components/Spinner";
import type { MainScreen } from "./shellModel";

const PendingScreen = lazy(() => import("../views/PendingScreen"));

export function LoadingArea() {
  return (
    <div className="main-loading" role="status" aria-live="polite">
      <Spinner />
      <span>Opening your workspace…</span>
    </div>
  );
}

function ScreenSpinner() {
  return (
    <div className="main-loading">
      <Spinner />
    </div>
  );
}

export function MainArea({ screen, place }: { screen: MainScreen; place: string }) {
  if (screen === "loading") return <LoadingArea />;
  return (
    <Suspense fallback={<ScreenSpinner />}>
      <PendingScreen key={screen} title={place} />
    </Suspense>
  );
}
