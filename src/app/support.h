#pragma once

#include <QString>

// Credit line of the splash artwork, shown in the About text.
#define SPLASH_CREDIT "Splash artwork by the Veltrane developers, licensed CC BY 4.0."

namespace veltrane::app {

// Settings of the "Veltrane" store that point users for help; a missing,
// blank or non-text value reads as the default.
inline constexpr const char* kContactEmailKey = "Support/contactEmail";
inline constexpr const char* kIssueTrackerUrlKey = "Support/issueTrackerUrl";
inline constexpr const char* kDefaultContactEmail = "support@veltrane.org";
inline constexpr const char* kDefaultIssueTrackerUrl = "https://veltrane.org/issues";

// Addresses shown to the user; each is a setting (group "Support") with a
// default, so a packager can point them elsewhere.
QString support_contact_email();
QString support_issue_tracker();
QString support_home_page();
QString support_privacy_policy();

}  // namespace veltrane::app
