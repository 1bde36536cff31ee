#pragma once
// An owned file descriptor, closed when it goes out of scope.

#include <utility>

namespace keldra::sim {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            reset();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    void reset(int fd = -1);

private:
    int _fd = -1;
};

// Sets O_NONBLOCK; false on failure.
bool setNonBlocking(int fd);
// The text of errno for messages.
const char *errnoText();

} // namespace keldra::sim
