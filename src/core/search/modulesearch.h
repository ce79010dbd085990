#pragma once
// ModuleSearch: the start-up search for the R/W module and its verdict. It
// asks for the X-Port's address (the TCP/IP step), finds the serial speed
// the module answers at, checks its model, and says whether an update may
// run, or why not. What it shows and asks goes out through the module's
// event emitter.

#include <QString>

class ModuleContext;

// Whether a model text (the reply's nine characters) names the one model
// this program updates: "B460", padded with blanks and zero bytes only.
bool isSupportedModel(const char *model, int length);

class ModuleSearch {
public:
    explicit ModuleSearch(ModuleContext &module) : module_(module) {}

    // The start-up search, or one the user asks for later (a reconnect):
    // cancelling the TCP/IP step of a later one changes nothing, where at
    // start-up it ends the program.
    enum class Occasion { StartUp, Again };

    // The whole search, from the TCP/IP step to the verdict.
    bool find(Occasion occasion = Occasion::StartUp);
    // Tries the speeds in turn until the module answers; `show` puts up the
    // please-wait dialog, `quiet` leaves out the speed line.
    bool searchSpeed(bool show, bool quiet);
    // Stops the search under way (past its TCP/IP step) at once: its waits
    // end, the link is dropped and nothing more is sent. It logs
    // "中断しました。" and leaves the verdict that no module was found.
    // Nothing happens when no search is under way.
    void stop();
    // The last search was stopped so.
    bool stopped() const { return stopped_; }

    bool running() const { return running_; }
    // The verdict: an update may run, or errorMessage() says why not.
    bool updateEnabled() const { return updateEnabled_; }
    const QString &errorMessage() const { return errorMessage_; }
    // Sets the verdict as a search would have left it.
    void setVerdict(bool updateEnabled, const QString &errorMessage);
    // The user chose to update a module whatever its firmware answers.
    bool rewriteMode() const { return rewriteMode_; }
    void setRewriteMode(bool on) { rewriteMode_ = on; }
    // The error message box with errorMessage().
    void showErrorMessage();
    // A line for the log when the search found no module: how the front end
    // recovers a module that a failed update left in its boot program (such
    // a module does not answer the search). Empty = no line.
    void setNotFoundHint(const QString &hint) { notFoundHint_ = hint; }

private:
    void checkModule();
    bool checkModelName(bool show);
    void log(const QString &text, bool force);

    ModuleContext &module_;
    bool running_ = false;
    bool underWay_ = false; // past the TCP/IP step, before the verdict
    bool stopped_ = false;
    bool updateEnabled_ = false;
    QString errorMessage_;
    bool rewriteMode_ = false;
    QString notFoundHint_;
};
