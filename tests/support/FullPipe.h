#pragma once
// A pipe filled up, for a program given its write end as a stream: its
// reader stays but does not read, so nothing more goes in until it does.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace test_support {

class FullPipe {
public:
    FullPipe()
    {
        if (pipe2(ends_, O_CLOEXEC) != 0)
            return;
        // Filled while it does not block, then blocking again for the program.
        fcntl(ends_[1], F_SETFL, O_NONBLOCK);
        for (const std::string block(4096, 'x'); write(ends_[1], block.data(), block.size()) > 0;)
            filler_ += block;
        for (const char one = 'y'; write(ends_[1], &one, 1) == 1;)
            filler_ += one;
        fcntl(ends_[1], F_SETFL, 0);
    }
    ~FullPipe()
    {
        CloseWriteEnd();
        if (ends_[0] >= 0)
            close(ends_[0]);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;

    int ReadEnd() const { return ends_[0]; }
    int WriteEnd() const { return ends_[1]; }
    // Once the program has its copy.
    void CloseWriteEnd()
    {
        if (ends_[1] >= 0)
            close(ends_[1]);
        ends_[1] = -1;
    }
    // What it was filled with.
    const std::string& Filler() const { return filler_; }

private:
    int ends_[2] = {-1, -1};
    std::string filler_;
};

}  // namespace test_support
