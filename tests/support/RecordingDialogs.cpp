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

std::optional<QStringList> RecordingDialogs::showOpenMany(const kvwin::FileDialogRequest& request)
{
    if (m_many.empty())
        return Dialogs::showOpenMany(request);
    m_files.append({false, request});
    QStringList a = m_many.front();
    m_many.pop_front();
    return a;
}

bool RecordingDialogs::ask(const QString& prompt, const QString& title)
{
    m_shown.append({prompt, kAskStyle, title});
    if (m_asks.empty())
        return false;
    const bool ok = m_asks.front();
    m_asks.pop_front();
    return ok;
}

std::optional<QString> RecordingDialogs::askText(const QString& prompt, const QString& /*initial*/,
                                                 const QString& title)
{
    m_shown.append({prompt, kAskTextStyle, title});
    if (m_texts.empty())
        return std::nullopt;
    auto t = m_texts.front();
    m_texts.pop_front();
    return t;
}

QStringList RecordingDialogs::prompts() const
{
    QStringList out;
    for (const auto& s : m_shown)
        out << s.prompt;
    return out;
}

} // namespace kvtest
