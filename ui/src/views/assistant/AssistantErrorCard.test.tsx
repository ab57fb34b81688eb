// The error card: the catalog texts of the failure's code, "Try again" only for a retryable
// failure with a retry action, and the technical details only when there are some.
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ERROR_CATALOG, type ErrorCode } from "../../api/errorCatalog";
import { AppError, NO_DIAGNOSTICS } from "../../api/errors";
import { AssistantErrorCard } from "./AssistantErrorCard";

function failure(code: ErrorCode, details = "HTTP 503 from the endpoint") {
  return new AppError(code, ERROR_CATALOG[code], details, "send_chat_message");
}

describe("AssistantErrorCard", () => {
  it.each<[ErrorCode, boolean, boolean]>([
    ["database_busy", true, true],
    ["ai_connection", true, true],
    ["database_busy", false, false],
    ["ai_model_unavailable", true, false],
  ])("%s with a retry action %s offers Try again: %s", async (code, withRetry, offered) => {
    const retry = vi.fn();
    render(
      <AssistantErrorCard
        failure={failure(code)}
        operation="send"
        onRetry={withRetry ? retry : undefined}
      />,
    );
    const card = screen.getByRole("alert", { name: ERROR_CATALOG[code].title });
    expect(card).toHaveAttribute("data-error-code", code);
    expect(card).toHaveTextContent(ERROR_CATALOG[code].category);
    expect(card).toHaveTextContent(ERROR_CATALOG[code].message);
    const button = within(card).queryByRole("button", { name: "Try again" });
    expect(button !== null).toBe(offered);
    if (button) {
      await userEvent.click(button);
      expect(retry).toHaveBeenCalledOnce();
    }
  });

  it("shows technical details with the code, and none when there are none", () => {
    const { rerender } = render(
      <AssistantErrorCard failure={failure("ai_auth", "HTTP 401: bad key")} operation="send" />,
    );
    const details = screen.getByText("Technical details").closest("details");
    expect(details).toHaveTextContent("HTTP 401: bad key");
    expect(details).toHaveTextContent("Code: ai_auth");
    rerender(<AssistantErrorCard failure={failure("ai_auth", NO_DIAGNOSTICS)} operation="send" />);
    expect(screen.queryByText("Technical details")).toBeNull();
  });

  it("turns a stored reply failure into a card of the response's wording", () => {
    render(<AssistantErrorCard failure="The request failed." operation="response" />);
    const card = screen.getByRole("alert", { name: "Assistant request failed" });
    expect(card).toHaveTextContent("The Assistant could not complete this request.");
    expect(within(card).getByText("Technical details").closest("details")).toHaveTextContent(
      "The request failed.",
    );
  });
});
