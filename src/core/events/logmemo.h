#pragma once
// The log memo's bound, kept by whoever keeps the memo (the window, a test
// recorder): at most 1,000 lines. The line that would be the 1,001st
// empties the memo first and is then its only line. Lines are counted as
// they land in the memo, so a clear made there counts exactly what follows.

class LogMemoBound {
public:
    static constexpr int MaxLines = 1000;

    // A line is about to be added: true when the memo must be emptied first.
    bool add()
    {
        if (lines_ >= MaxLines) {
            lines_ = 1;
            return true;
        }
        ++lines_;
        return false;
    }
    void cleared() { lines_ = 0; }
    int lines() const { return lines_; }

private:
    int lines_ = 0;
};
