// The spinner a panel of the project view shows while its code loads.
import { Spinner } from "../../components/Spinner";

export function PanelLoading() {
  return (
    <div className="panel-loading">
      <Spinner size={18} />
    </div>
  );
}
