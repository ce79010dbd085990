#pragma once
// ModuleSearch: the start-up search for the R/W module and its verdict. It
// asks for the X-Port's address (the TCP/IP step), finds the serial speed
// the module answers at, checks its model, and says whether an update may
// run, or why not.

#include <QString>

class ModuleContext;
class IView;

// Whether a model text (the reply's nine characters) names the one model
// this program updates: "B460", padded with blanks and zero bytes only.
bool IsSupportedModel(const char *model, int length);

class ModuleSearch {
public:
    ModuleSearch(ModuleContext &module, IView *view) : module_(module), view_(view) {}

    // The whole search, from the TCP/IP step to the verdict.
    bool find();
    // Tries the speeds in turn until the module answers; `show` puts up the
    // please-wait dialog, `quiet` leaves out the speed line.
    bool searchSpeed(bool show, bool quiet);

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

private:
    void checkModule();
    bool checkModelName(bool show);
    void log(const QString &text, bool force);

    ModuleContext &module_;
    IView *view_;
    bool running_ = false;
    bool updateEnabled_ = false;
    QString errorMessage_;
    bool rewriteMode_ = false;
};
