// The native dialogs; see gtk_dialogs.h. The dialog's "response" signal settles a promise that the
// waiting pool thread holds the future of.
#include "platform/gtk_dialogs.h"

#include <future>
#include <memory>

#include "platform/glib/gobject_ptr.h"
#include "platform/gtk_thread.h"

namespace quillet::platform {
namespace {

constexpr char ON_WINDOW_THREAD[] = "A dialog cannot be awaited on the window thread.";

bool on_gtk_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

// The answer of one dialog. Settled once; when it is released unsettled (the dialog was destroyed
// with its owner, or the program ended before it was shown) it settles with the cancel answer, so
// the waiting thread is never left hanging.
template <typename T>
class Answer {
public:
    explicit Answer(T cancel_answer) : m_cancel(std::move(cancel_answer)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() { settle(std::move(m_cancel)); }

    std::future<T> future() { return m_promise.get_future(); }
    void settle(T value) {
        if (m_settled)
            return;
        m_settled = true;
        m_promise.set_value(std::move(value));
    }

private:
    std::promise<T> m_promise;
    T m_cancel;
    bool m_settled = false;
};

template <typename T>
using AnswerPtr = std::shared_ptr<Answer<T>>;

// Runs `show` on the GTK thread and waits for the answer it settles.
template <typename T>
Result<T> await_dialog(T cancel_answer, std::function<void(AnswerPtr<T>)> show) {
    if (on_gtk_thread())
        return fail(ON_WINDOW_THREAD);
    auto answer = std::make_shared<Answer<T>>(std::move(cancel_answer));
    std::future<T> result = answer->future();
    post_to_gtk([show = std::move(show), answer = std::move(answer)]() mutable {
        show(std::move(answer));
    });
    return result.get();
}

// Connects the dialog's "response" to `respond`, which receives the dialog, the response and the
// answer; the answer is released with the dialog.
template <typename T>
void on_response(GtkWidget* dialog, AnswerPtr<T> answer,
                 void (*respond)(GtkDialog*, gint, Answer<T>&)) {
    struct Closure {
        AnswerPtr<T> answer;
        void (*respond)(GtkDialog*, gint, Answer<T>&);
    };
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            auto* closure = static_cast<Closure*>(data);
            closure->respond(self, response, *closure->answer);
            gtk_widget_destroy(GTK_WIDGET(self));
        }),
        new Closure{std::move(answer), respond},
        +[](gpointer data, GClosure*) { delete static_cast<Closure*>(data); }, G_CONNECT_DEFAULT);
}

std::optional<std::string> chosen_path(GtkFileChooser* chooser) {
    GCharPtr file(gtk_file_chooser_get_filename(chooser));
    if (!file)
        return std::nullopt;
    GCharPtr valid(g_utf8_make_valid(file.get(), -1));
    return std::string(valid.get());
}

// A glob that matches "*.<extension>" in any case: GTK 3 compares patterns case-sensitively, so
// each letter becomes a bracket of both cases ("json" → "*.[jJ][sS][oO][nN]") and each glob
// character a bracket of itself.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        char lower = g_ascii_tolower(c);
        char upper = g_ascii_toupper(c);
        if (lower != upper) {
            pattern += {'[', lower, upper, ']'};
        } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
            pattern += {'[', c, ']'};
        } else {
            pattern.push_back(c);
        }
    }
    return pattern;
}

using PathAnswer = AnswerPtr<std::optional<std::string>>;

void run_chooser(GtkWidget* dialog, PathAnswer answer) {
    on_response<std::optional<std::string>>(
        dialog, std::move(answer),
        +[](GtkDialog* self, gint response, Answer<std::optional<std::string>>& settle) {
            settle.settle(response == GTK_RESPONSE_ACCEPT ? chosen_path(GTK_FILE_CHOOSER(self))
                                                          : std::nullopt);
        });
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

Result<std::optional<std::string>> GtkDialogs::choose_directory(const std::string& title) {
    return await_dialog<std::optional<std::string>>(std::nullopt, [title](PathAnswer answer) {
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        run_chooser(dialog, std::move(answer));
    });
}

Result<std::optional<std::string>> GtkDialogs::choose_file(
    const std::string& title, const std::string& filter_name,
    const std::vector<std::string>& extensions) {
    return await_dialog<std::optional<std::string>>(
        std::nullopt, [title, filter_name, extensions](PathAnswer answer) {
            GtkWidget* dialog = gtk_file_chooser_dialog_new(
                title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
            if (!extensions.empty()) {
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, filter_name.c_str());
                for (const std::string& extension : extensions)
                    gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
                gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes it
            }
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            run_chooser(dialog, std::move(answer));
        });
}

Result<runtime::ConfirmAnswer> GtkDialogs::confirm(const std::string& text,
                                                   const std::string& caption,
                                                   runtime::ConfirmButtons buttons) {
    using runtime::ConfirmAnswer;
    // Closing the box and Escape answer the safe choice: Cancel, or No without a Cancel button.
    ConfirmAnswer closed =
        buttons == runtime::ConfirmButtons::YesNoCancel ? ConfirmAnswer::Cancel : ConfirmAnswer::No;
    return await_dialog<ConfirmAnswer>(closed, [this, text, caption, buttons,
                                                closed](AnswerPtr<ConfirmAnswer> answer) {
        GtkWindow* owner = m_owner();
        GtkWidget* dialog = gtk_message_dialog_new(
            owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO,
                               nullptr);
        if (buttons == runtime::ConfirmButtons::YesNoCancel)
            gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), closed == ConfirmAnswer::Cancel
                                                                ? GTK_RESPONSE_CANCEL
                                                                : GTK_RESPONSE_NO);
        // The closing answer travels in the answer object's own cancel value.
        on_response<ConfirmAnswer>(
            dialog, std::move(answer),
            +[](GtkDialog*, gint response, Answer<ConfirmAnswer>& settle) {
                if (response == GTK_RESPONSE_YES)
                    settle.settle(ConfirmAnswer::Yes);
                else if (response == GTK_RESPONSE_NO)
                    settle.settle(ConfirmAnswer::No);
                else if (response == GTK_RESPONSE_CANCEL)
                    settle.settle(ConfirmAnswer::Cancel);
                // Any other response (the box was closed) leaves the closing answer to the
                // release of the answer object.
            });
        gtk_widget_show(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
    });
}

}  // namespace quillet::platform
