/*
 * Notifications by window message (Windows): the library posts each
 * notification to a window as (message, code as WPARAM, index as LPARAM),
 * and the window's thread takes it from its message loop, so the program
 * handles every code on its own thread, one at a time, with no locking. A
 * callback (notify.c) instead runs on the library's threads.
 *
 * The program registers a message-only window, moves the selected playback
 * endpoint's volume (a change this process also hears about, as code 27),
 * prints each notification until that one arrives, and puts the volume back.
 * A registered callback takes precedence: the window receives nothing while
 * one is registered.
 *
 * Exit status: 0 when the notification arrived, 1 when something failed.
 */
#include <stdio.h>
#include <windows.h>

#include "orvocomm.h"

/* Any number of the application's range; the library never interprets it. */
#define WM_ORVO_NOTIFY (WM_APP + 1)
#define TIMEOUT_TIMER 1

static uint32_t gSelected;

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ORVO_NOTIFY) {
        const uint32_t code = (uint32_t)wparam;
        const uint32_t index = (uint32_t)lparam;
        printf("notification: code %u, index %u\n", (unsigned)code, (unsigned)index);
        fflush(stdout);
        if (code == ORVO_NOTIFY_PLAYBACK_VOLUME && index == gSelected) PostQuitMessage(0);
        return 0;
    }
    if (message == WM_TIMER && wparam == TIMEOUT_TIMER) {
        fprintf(stderr, "no volume notification within 10 seconds\n");
        PostQuitMessage(1);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

/* The registration is refused while the library rebuilds after a device change; that lasts a moment. */
static int Register(HWND window) {
    int attempt;
    for (attempt = 0; attempt < 50; ++attempt) {
        if (orvoRegisterNotificationWindow(window, WM_ORVO_NOTIFY, 0) == 0) return 1;
        Sleep(100);
    }
    return 0;
}

int main(void) {
    WNDCLASSW windowClass;
    HWND window;
    MSG msg;
    uint32_t volume;
    int status = 1;
    BOOL got;

    if (orvoInit() == ORVO_ERROR) {
        fprintf(stderr, "orvoInit failed: the library is not available\n");
        orvoFree();
        return 1;
    }
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"OrvoNotifyExample";
    if (!RegisterClassW(&windowClass) || !(window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                                                    HWND_MESSAGE, NULL, windowClass.hInstance, NULL))) {
        fprintf(stderr, "cannot create a window\n");
        orvoFree();
        return 1;
    }
    if (!Register(window)) {
        fprintf(stderr, "cannot register the window for notifications\n");
        DestroyWindow(window);
        orvoFree();
        return 1;
    }
    printf("window registered for notifications\n");

    gSelected = orvoGetSelectedPlaybackDevice();
    volume = orvoGetMasterPlaybackVolume((int32_t)gSelected);
    if (gSelected == ORVO_ERROR || volume == ORVO_ERROR) {
        fprintf(stderr, "no playback endpoint with a volume\n");
    } else {
        /* Half way to the other end of the range, so the volume surely changes. */
        orvoSetMasterPlaybackVolume((int32_t)gSelected, volume > 16383 ? (int32_t)volume / 2 : (int32_t)volume + 8192);
        SetTimer(window, TIMEOUT_TIMER, 10000, NULL);
        while ((got = GetMessageW(&msg, NULL, 0, 0)) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (got == 0) status = (int)msg.wParam;
        KillTimer(window, TIMEOUT_TIMER);
        if (status == 0)
            printf("volume of playback endpoint %u is now %u of 32767\n", (unsigned)gSelected,
                   (unsigned)orvoGetMasterPlaybackVolume((int32_t)gSelected));
        orvoSetMasterPlaybackVolume((int32_t)gSelected, (int32_t)volume);
    }
    orvoUnregisterNotificationWindow();
    orvoFree();
    DestroyWindow(window);
    return status;
}
