// The Core Audio side of the Windows backend: adapters that hold one platform
// interface each and forward every method to it.
#pragma once

#include "platform/win32/win_handles.h"
// The platform headers come first (see win_handles.h).
#include "platform/platform.h"

namespace orvo::platform::win32 {

// Wraps an enumerator the caller has just created.
Ref<DeviceEnumerator> WrapEnumerator(ComPtr<IMMDeviceEnumerator> enumerator);

GUID ToWinGuid(const Guid& g);
Guid FromWinGuid(const GUID& g);
PROPERTYKEY ToWinKey(const PropertyKey& k);

// IPropertyStore::GetValue's result as the core sees it.
void ToPropVariant(const PROPVARIANT& in, PropVariant& out);

}  // namespace orvo::platform::win32
