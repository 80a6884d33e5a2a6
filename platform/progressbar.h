#pragma once

#include <QProgressBar>

namespace platform {

// A progress bar with a range of 0 to 100 and a single-precision value. A
// value outside the range is refused: the bar keeps what it shows and the
// caller learns of the refusal from the result.
class ProgressBar final : public QProgressBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressBar)

public:
    static constexpr float lowest = 0.0f;
    static constexpr float highest = 100.0f;

    explicit ProgressBar(QWidget* parent = nullptr);

    float value() const { return m_value; }
    [[nodiscard]] bool setValue(float value);

private:
    float m_value = 0.0f;
};

} // namespace platform
