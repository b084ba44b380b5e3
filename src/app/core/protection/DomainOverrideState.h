#pragma once

namespace ferrow::app {

// A domain's override as the per-domain state selector shows it.
enum class DomainOverrideState { systemWhitelisted, userAllowlisted, userBlocklisted, automatic };

}  // namespace ferrow::app
