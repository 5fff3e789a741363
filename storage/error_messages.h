// The messages of the storage error box that more than one program shows for a failure
// of the log's storage, exactly as shown. In the ones with Can`t the character between
// Can and t is the grave accent. Messages only one program shows stay with it.
#pragma once

#include <string_view>

namespace ravlet {

inline constexpr std::string_view kOpenFailedMessage = "Problem Opening DBF's";
inline constexpr std::string_view kCloseFailedMessage = "Problem Closing DBF's.";
inline constexpr std::string_view kFetchFailedMessage = " - Can`t Get the Record!";
inline constexpr std::string_view kGetFailedMessage = " Values Not Got from Buffer!";
inline constexpr std::string_view kMemoReadFailedMessage = " - Can`t Get the Memo Field! ";

}  // namespace ravlet
