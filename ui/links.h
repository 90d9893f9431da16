// The texts and web addresses that are ours to choose: the sponsor line of the main
// window, and the maker's rights notice and web address in the About box. Kept in one
// place so that a new sponsor or domain is a one-line change. Addresses are web
// addresses the shell can open.
#pragma once

namespace links {

// Shown on control 1026 of the main window; a click opens kSponsorAddress.
inline constexpr const char* kSponsorText = "本软件由 Tesvano 影音社区赞助，欢迎访问社区网站";
inline constexpr const char* kSponsorAddress = "https://www.tesvano.example/community/";

// The About box.
inline constexpr const char* kMakerNotice = "版权所有 (C) 2006 Tesvano";
inline constexpr const char* kMakerAddressText = "www.tesvano.example";
inline constexpr const char* kMakerAddress = "https://www.tesvano.example/";

}  // namespace links
