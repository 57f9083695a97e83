// The kana that name SFZ banks 50.. and audition variations 50..124, five to
// a consonant row.
#pragma once

#include <string_view>

namespace zelvo {

inline constexpr std::u16string_view BANK_KANA =
    u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやヰゆヱよらりるれろわゐんゑをがぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ";
static_assert(BANK_KANA.size() == 75);

}  // namespace zelvo
