#pragma once
// The configuration store, all of it.
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/passwords.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/records.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/config/socks.hpp"
#include "jvq_common/config/store.hpp"
#include "jvq_common/config/trusted_devices.hpp"
