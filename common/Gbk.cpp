#include "common/Gbk.h"

#include "common/Utf8.h"

#if defined(_WIN32)
#include <windows.h>
#elif __has_include(<iconv.h>)
#include <iconv.h>
#define KV_HAVE_ICONV 1
#endif

#include <cerrno>
#include <vector>

namespace kv
{

namespace
{

#if defined(_WIN32)
constexpr UINT kGbkPage = 936;

std::optional<std::wstring> toWide(std::string_view in, UINT page)
{
    if (in.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), int(in.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), int(in.size()), w.data(), n);
    return w;
}

std::optional<std::string> fromWide(const std::wstring& w, UINT page)
{
    if (w.empty())
        return std::string();
    BOOL lost = FALSE;
    const DWORD flags = page == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
    BOOL* lostFlag = page == CP_UTF8 ? nullptr : &lost;
    const int n = WideCharToMultiByte(page, flags, w.data(), int(w.size()), nullptr, 0, nullptr, lostFlag);
    if (n <= 0 || lost)
        return std::nullopt;
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(page, flags, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}
#elif defined(KV_HAVE_ICONV)
std::optional<std::string> convert(std::string_view in, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return std::nullopt;
    std::string out;
    std::vector<char> buf(4096);
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    bool ok = true;
    while (left > 0) {
        char* dst = buf.data();
        std::size_t room = buf.size();
        const std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf.data(), std::size_t(dst - buf.data()));
        if (r == std::size_t(-1) && errno != E2BIG) {
            ok = false; // an invalid or incomplete sequence, or a character the target lacks
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}
#endif

} // namespace

std::optional<std::string> gbkToUtf8(std::string_view gbk)
{
#if defined(_WIN32)
    const auto w = toWide(gbk, kGbkPage);
    return w ? fromWide(*w, CP_UTF8) : std::nullopt;
#elif defined(KV_HAVE_ICONV)
    return convert(gbk, "UTF-8", "GBK");
#else
    (void)gbk;
    return std::nullopt;
#endif
}

std::optional<std::string> utf8ToGbk(std::string_view utf8)
{
    if (!isUtf8(utf8))
        return std::nullopt;
#if defined(_WIN32)
    const auto w = toWide(utf8, CP_UTF8);
    return w ? fromWide(*w, kGbkPage) : std::nullopt;
#elif defined(KV_HAVE_ICONV)
    return convert(utf8, "GBK", "UTF-8");
#else
    return std::nullopt;
#endif
}

} // namespace kv
