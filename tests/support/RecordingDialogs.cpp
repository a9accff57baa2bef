#include "RecordingDialogs.h"

namespace kvtest
{

void RecordingDialogs::message(const QString& prompt, int style, const QString& title)
{
    m_shown.append({prompt, style, title});
}

std::optional<QString> RecordingDialogs::showSave(const kvwin::FileDialogRequest& request)
{
    m_files.append({true, request});
    if (m_answers.empty())
        return std::nullopt;
    auto a = m_answers.front();
    m_answers.pop_front();
    return a;
}

std::optional<QString> RecordingDialogs::showOpen(const kvwin::FileDialogRequest& request)
{
    m_files.append({false, request});
    if (m_answers.empty())
        return std::nullopt;
    auto a = m_answers.front();
    m_answers.pop_front();
    return a;
}

QStringList RecordingDialogs::prompts() const
{
    QStringList out;
    for (const auto& s : m_shown)
        out << s.prompt;
    return out;
}

} // namespace kvtest
