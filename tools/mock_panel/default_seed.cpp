/*
 * Supplies the data a mock panel starts with when nothing overrides it. The literal below holds
 * the configuration, the users and the invite codes; plans, servers, billing and support records
 * come from two other functions and are merged in afterwards. The outcome is still a plain seed:
 * mergedSeed lays overrides on top of it, and the DataStore constructor resolves its relative
 * times and fills in members that a user leaves out.
 */
#include "data_store.h"

namespace mockpanel {

// Ready accounts for the demo and the tests, one for each face of the home tab's subscription
// card: an active plan with money on it (the demo account), none, an expired plan, traffic used
// up, a plan ending within hours and a one-time traffic pack that never expires. Passwords are
// the documented demo ones.
Json DataStore::builtInSeed()
{
    // The raw string needs no escaping and ends only at its closing json delimiter. Traffic is in
    // bytes: the demo account has used 4.5 + 36 = 40.5 of its 200 GB, while usedup has 20 + 180
    // and so sits exactly at its limit. Balances are in fen, so 12345 is 123.45 yuan. Users 3 to 6
    // leave out members such as discount and commission_balance, which completeUser adds. The
    // plan_id values 1 and 3 have to match ids in the plans collection, and invite_user_id and the
    // invite code refer to user 1.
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
    "email_code_cooldown_seconds": 0,
    "deposit_bonus": [ { "min_amount": 10000, "bonus": 1000 }, { "min_amount": 50000, "bonus": 8000 } ]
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
      "reset_day": 12,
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
    },
    {
      "id": 3, "email": "expired@corvana.test", "password": "expired12345",
      "uuid": "7d2e9a40-1c3b-4f65-a8d7-2e4b6c8f0a13", "token": "e3c7a9d1f5b20846",
      "plan_id": 1, "transfer_enable": 214748364800, "u": 10737418240, "d": 64424509440,
      "expired_at": "-3d", "reset_day": null, "created_at": "-400d", "last_login_at": "-5d",
      "balance": 0, "auto_renewal": 0
    },
    {
      "id": 4, "email": "usedup@corvana.test", "password": "usedup12345",
      "uuid": "b4f1d8c2-6e3a-4b97-9c05-d1a7e3f5b924", "token": "9b0d2f4a6c8e1357",
      "plan_id": 1, "transfer_enable": 214748364800, "u": 21474836480, "d": 193273528320,
      "expired_at": "+20d", "reset_day": 9, "created_at": "-120d", "last_login_at": "-1d",
      "balance": 0, "auto_renewal": 0
    },
    {
      "id": 5, "email": "expiring@corvana.test", "password": "expiring12345",
      "uuid": "5a9c3e71-0b2d-4d8f-b6a4-c3e5f7091b28", "token": "4f6a8c0e2b4d6f81",
      "plan_id": 1, "transfer_enable": 214748364800, "u": 32212254720, "d": 53687091200,
      "expired_at": "+10h", "reset_day": null, "created_at": "-200d", "last_login_at": "-2d",
      "balance": 0, "auto_renewal": 1
    },
    {
      "id": 6, "email": "onetime@corvana.test", "password": "onetime12345",
      "uuid": "e8b2c4d6-3f5a-4c1e-9d7b-a0f2e4c6b835", "token": "c1e3a5f7092b4d6e",
      "plan_id": 3, "transfer_enable": 107374182400, "u": 5368709120, "d": 12884901888,
      "expired_at": null, "reset_day": null, "created_at": "-90d", "last_login_at": "-3d",
      "balance": 500, "auto_renewal": 0
    }
  ],
  "invite_codes": [
    { "id": 1, "user_id": 1, "code": "CORVANA1", "status": 0 }
  ]
}
)json";
    // A syntax error in the literal shows up only at run time, as an exception from parse. The
    // parser accepts no comments by default, so notes on the data belong outside the string.
    Json parsed = Json::parse(seed);
    // A merge patch replaces arrays whole. These parts therefore have to bring collections of
    // their own: a "users" array in one of them would discard the accounts above instead of adding
    // to them.
    parsed.merge_patch(seedPlansAndServers());
    parsed.merge_patch(seedBillingAndSupport());
    return parsed;
}

} // namespace mockpanel
