#include "data_store.h"

namespace mockpanel {

// Two ready accounts for the demo and the tests: one with an active plan and money on it, one
// freshly registered without a plan. Passwords are the documented demo ones.
Json DataStore::builtInSeed()
{
    static const char *const seed = R"json(
{
  "guest_config": {
    "tos_url": "https://corvana.test/terms",
    "is_email_verify": 1,
    "is_invite_force": 0,
    "email_whitelist_suffix": 0,
    "is_captcha": 0,
    "captcha_type": "recaptcha",
    "is_recaptcha": 0,
    "recaptcha_site_key": null,
    "recaptcha_v3_site_key": null,
    "turnstile_site_key": null,
    "app_description": "Corvana demo panel",
    "app_url": "https://corvana.test",
    "logo": "https://corvana.test/logo.png"
  },
  "settings": {
    "email_code_cooldown_seconds": 0
  },
  "app_version": {
    "windows_version": "1.0.0",
    "windows_download_url": "https://corvana.test/download/Corvana-1.0.0-setup.exe",
    "macos_version": "1.0.0",
    "macos_download_url": "https://corvana.test/download/Corvana-1.0.0.dmg",
    "android_version": "1.0.0",
    "android_download_url": "https://corvana.test/download/Corvana-1.0.0.apk"
  },
  "users": [
    {
      "id": 1,
      "email": "demo@corvana.test",
      "password": "demo12345",
      "uuid": "3b1f7c2e-5d4a-4e8b-9c61-0a2f8e7d4b15",
      "token": "5f2c8e1a9b7d4c3e",
      "plan_id": 1,
      "transfer_enable": 214748364800,
      "u": 4831838208,
      "d": 38654705664,
      "expired_at": "+30d",
      "created_at": "-180d",
      "last_login_at": "-1d",
      "balance": 12345,
      "commission_balance": 2680,
      "discount": null,
      "commission_rate": null,
      "auto_renewal": 0,
      "remind_expire": 1,
      "remind_traffic": 1,
      "banned": 0,
      "telegram_id": null,
      "invite_user_id": null
    },
    {
      "id": 2,
      "email": "new@corvana.test",
      "password": "new12345",
      "uuid": "c9e04d71-2a6b-4f3c-8d5e-7b1a3f9c2e60",
      "token": "a81d3f6c0e2b9d47",
      "plan_id": null,
      "transfer_enable": 0,
      "u": 0,
      "d": 0,
      "expired_at": null,
      "created_at": "-2d",
      "last_login_at": null,
      "balance": 0,
      "commission_balance": 0,
      "discount": null,
      "commission_rate": null,
      "auto_renewal": 0,
      "remind_expire": 1,
      "remind_traffic": 1,
      "banned": 0,
      "telegram_id": null,
      "invite_user_id": 1
    }
  ],
  "invite_codes": [
    { "id": 1, "user_id": 1, "code": "CORVANA1", "status": 0 }
  ]
}
)json";
    Json parsed = Json::parse(seed);
    parsed.merge_patch(seedPlansAndServers());
    return parsed;
}

} // namespace mockpanel
