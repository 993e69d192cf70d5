// The web window on Windows: a top-level window holding the system's WebBrowser
// control (IWebBrowser2) through a minimal in-place OLE container, with the
// control's events (DWebBrowserEvents2) taken by the same object. Everything
// runs on the window's thread, in its single-threaded apartment.
#include <windows.h>
// (After windows.h.)
#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "platform/WebWindow.h"
#include "platform/win32/WebWindowWin32Testing.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = WS_EX_TOPMOST | WS_EX_APPWINDOW;
// Runs the std::function<void()> at lParam on the window's thread.
constexpr UINT kRunOnWindowThread = WM_APP + 0x51;

// The system's text where it has one, and the code itself always (the C
// runtime's texts know few of COM's codes).
std::string HResultText(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return std::string(what) + " (" + code + "): " + std::system_category().message(static_cast<int>(result));
}

// Releases a COM interface on every path.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* Get() const { return pointer; }
  T* operator->() const { return pointer; }
  T** Out() {
    Reset();
    return &pointer;
  }
  void Reset() {
    if (pointer != nullptr) pointer->Release();
    pointer = nullptr;
  }

 private:
  T* pointer = nullptr;
};

// A BSTR owned for its lifetime.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : value(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { ::SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return value; }

 private:
  BSTR value;
};

std::wstring TextOf(BSTR text) { return text != nullptr ? std::wstring(text, ::SysStringLen(text)) : std::wstring(); }

// The value of a by-value or by-reference BSTR argument.
std::wstring StringArgument(const VARIANT& argument) {
  if (V_VT(&argument) == VT_BSTR) return TextOf(V_BSTR(&argument));
  if (V_VT(&argument) == (VT_BSTR | VT_BYREF) && V_BSTRREF(&argument) != nullptr) return TextOf(*V_BSTRREF(&argument));
  if (V_VT(&argument) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(&argument) != nullptr) {
    return StringArgument(*V_VARIANTREF(&argument));
  }
  return {};
}

void CancelArgument(const VARIANT& argument) {
  if (V_VT(&argument) == (VT_BOOL | VT_BYREF) && V_BOOLREF(&argument) != nullptr) *V_BOOLREF(&argument) = VARIANT_TRUE;
}

bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return false;
  ComPtr<IUnknown> first;
  ComPtr<IUnknown> second;
  if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(first.Out())))) return false;
  if (FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(second.Out())))) return false;
  return first.Get() == second.Get();
}

// COM interfaces have no virtual destructor by design: they are released, not deleted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The container of the browser control and the sink of its events. Lives as
// long as the window; the control holds references to it while it is
// attached, so its lifetime is the window's, not the reference count's.
class BrowserHost final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
 public:
  explicit BrowserHost(const WebWindowSpec& windowSpec) : spec(&windowSpec) {}
  // A host of no window, which only answers QueryInterface (for the tests).
  BrowserHost() = default;
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;
  ~BrowserHost() { Detach(); }

  void Attach(HWND owner) {
    window = owner;
    HRESULT result = ::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                        reinterpret_cast<void**>(oleObject.Out()));
    if (FAILED(result)) throw std::runtime_error(HResultText("the web browser control cannot be created", result));
    result = oleObject->SetClientSite(static_cast<IOleClientSite*>(this));
    if (FAILED(result)) throw std::runtime_error(HResultText("the web browser control refuses its site", result));
    ::OleSetContainedObject(oleObject.Get(), TRUE);
    RECT client{};
    ::GetClientRect(window, &client);
    result =
        oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0, window, &client);
    if (FAILED(result)) throw std::runtime_error(HResultText("the web browser control cannot be activated", result));
    result = oleObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser.Out()));
    if (FAILED(result)) throw std::runtime_error(HResultText("the control is no web browser", result));
    // No script-error dialogs.
    browser->put_Silent(VARIANT_TRUE);
    ComPtr<IConnectionPointContainer> points;
    if (SUCCEEDED(browser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(points.Out()))) &&
        SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, events.Out()))) {
      if (FAILED(events->Advise(static_cast<IDispatch*>(this), &eventsCookie))) events.Reset();
    }
    oleObject->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(activeObject.Out()));
  }

  void Detach() noexcept {
    if (events.Get() != nullptr && eventsCookie != 0) events->Unadvise(eventsCookie);
    eventsCookie = 0;
    events.Reset();
    activeObject.Reset();
    browser.Reset();
    if (oleObject.Get() != nullptr) {
      ComPtr<IOleInPlaceObject> inPlace;
      if (SUCCEEDED(oleObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace.Out())))) {
        inPlace->InPlaceDeactivate();
      }
      oleObject->Close(OLECLOSE_NOSAVE);
      oleObject->SetClientSite(nullptr);
      oleObject.Reset();
    }
  }

  void Navigate(const std::string& address) {
    if (browser.Get() == nullptr) return;
    std::wstring wide;
    try {
      wide = Win32::Widen(address);
    } catch (const std::system_error&) {
      return;  // no address: the window stays blank
    }
    const Bstr url(wide);
    // A refused address leaves the window blank, as the caller wants.
    browser->Navigate(url.Get(), nullptr, nullptr, nullptr, nullptr);
  }

  void Resize() {
    if (oleObject.Get() == nullptr) return;
    RECT client{};
    ::GetClientRect(window, &client);
    ComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(oleObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace.Out())))) {
      inPlace->SetObjectRects(&client, &client);
    }
  }

  IWebBrowser2* Control() const { return browser.Get(); }

  // The outer size the window is given, which the system must not limit to
  // the screen (a percentage above 100 is kept as it is).
  void AllowSize(ScreenExtent extent) { allowed = extent; }
  void LimitTracking(MINMAXINFO& limits) const {
    if (allowed.width > limits.ptMaxTrackSize.x) limits.ptMaxTrackSize.x = allowed.width;
    if (allowed.height > limits.ptMaxTrackSize.y) limits.ptMaxTrackSize.y = allowed.height;
  }

  // True when the control took the keystroke (Tab, arrows, shortcuts of the page).
  bool TranslateKey(MSG& message) {
    if (activeObject.Get() == nullptr || message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
    return activeObject->TranslateAccelerator(&message) == S_OK;
  }

  // IUnknown: one object, never freed by the count.
  STDMETHODIMP QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (id == IID_IUnknown || id == IID_IOleClientSite) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (id == IID_IOleWindow || id == IID_IOleInPlaceSite) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (id == IID_IOleInPlaceUIWindow || id == IID_IOleInPlaceFrame) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (id == IID_IDispatch || id == DIID_DWebBrowserEvents2) {
      *out = static_cast<IDispatch*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references)); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(::InterlockedDecrement(&references)); }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (of both the site and the frame)
  STDMETHODIMP GetWindow(HWND* out) override {
    if (out == nullptr) return E_POINTER;
    *out = window;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
                                LPOLEINPLACEFRAMEINFO frameInfo) override {
    if (frame != nullptr) {
      *frame = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
    }
    if (document != nullptr) *document = nullptr;
    RECT client{};
    ::GetClientRect(window, &client);
    if (position != nullptr) *position = client;
    if (clip != nullptr) *clip = client;
    if (frameInfo != nullptr) {
      frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
      frameInfo->fMDIApp = FALSE;
      frameInfo->hwndFrame = window;
      frameInfo->haccel = nullptr;
      frameInfo->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override {
    Resize();  // the control fills the client area, whatever it asks for
    return S_OK;
  }

  // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, toolbars or status bar.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDispatch: DWebBrowserEvents2, arguments in reverse order.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*) override {
    try {
      const UINT count = parameters != nullptr ? parameters->cArgs : 0;
      const VARIANT* arguments = count != 0 ? parameters->rgvarg : nullptr;
      switch (member) {
        case DISPID_NEWWINDOW3:
          // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl)
          if (count >= 5) {
            CancelArgument(arguments[3]);
            OpenInBrowser(StringArgument(arguments[0]));
          }
          break;
        case DISPID_NEWWINDOW2:
          // (ppDisp, Cancel): no address; where NewWindow3 is fired it has
          // come first and handed the link over.
          if (count >= 2) CancelArgument(arguments[0]);
          break;
        case DISPID_DOCUMENTCOMPLETE:
          // (pDisp, URL): frames complete too; only the page itself counts.
          if (count >= 2 && V_VT(&arguments[1]) == VT_DISPATCH &&
              SameObject(V_DISPATCH(&arguments[1]), browser.Get())) {
            pageLoaded = true;
            ShowTitle(DocumentTitle());
          }
          break;
        case DISPID_TITLECHANGE:
          // (Text): a title the page sets after it has loaded.
          if (count >= 1 && pageLoaded) ShowTitle(StringArgument(arguments[0]));
          break;
        default:
          break;
      }
    } catch (...) {
    }
    return S_OK;
  }

 private:
  std::wstring DocumentTitle() {
    if (browser.Get() == nullptr) return {};
    ComPtr<IDispatch> document;
    if (FAILED(browser->get_Document(document.Out())) || document.Get() == nullptr) return {};
    ComPtr<IHTMLDocument2> html;
    if (FAILED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(html.Out())))) return {};
    BSTR title = nullptr;
    if (FAILED(html->get_title(&title))) return {};
    std::wstring text = TextOf(title);
    ::SysFreeString(title);
    return text;
  }

  void ShowTitle(const std::wstring& title) { ::SetWindowTextW(window, title.c_str()); }

  void OpenInBrowser(const std::wstring& address) {
    if (address.empty() || spec == nullptr || !spec->mayOpenInBrowser) return;
    if (!spec->mayOpenInBrowser(Win32::Narrow(address))) return;
    ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  HWND window = nullptr;
  const WebWindowSpec* spec = nullptr;
  LONG references = 1;
  bool pageLoaded = false;
  ScreenExtent allowed;
  ComPtr<IOleObject> oleObject;
  ComPtr<IWebBrowser2> browser;
  ComPtr<IOleInPlaceActiveObject> activeObject;
  ComPtr<IConnectionPoint> events;
  DWORD eventsCookie = 0;
};
#pragma GCC diagnostic pop

LRESULT CALLBACK WebWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* host = reinterpret_cast<BrowserHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (host != nullptr) host->Resize();
      return 0;
    case WM_GETMINMAXINFO:
      if (host != nullptr && lParam != 0) host->LimitTracking(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_CLOSE:
      // The control goes before its window does.
      if (host != nullptr) host->Detach();
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case kRunOnWindowThread:
      if (lParam != 0) {
        try {
          (*reinterpret_cast<const std::function<void()>*>(lParam))();
        } catch (...) {
        }
      }
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WebWindowProcedure), &module);
  return module;
}

// The apartment of the calling thread, for its lifetime.
class OleApartment {
 public:
  OleApartment() : result(::OleInitialize(nullptr)) {}
  ~OleApartment() {
    if (SUCCEEDED(result)) ::OleUninitialize();
  }
  OleApartment(const OleApartment&) = delete;
  OleApartment& operator=(const OleApartment&) = delete;
  HRESULT Result() const { return result; }

 private:
  HRESULT result;
};

// Destroys the window on the ways out that skip the user's close.
class WindowOwner {
 public:
  explicit WindowOwner(HWND owned) : window(owned) {}
  ~WindowOwner() {
    if (::IsWindow(window)) ::DestroyWindow(window);
    // The quit message that WM_DESTROY posted belongs to no loop now.
    MSG message{};
    ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
  WindowOwner(const WindowOwner&) = delete;
  WindowOwner& operator=(const WindowOwner&) = delete;

 private:
  HWND window;
};

void SetClientSize(HWND window, int width, int height) {
  RECT outer{0, 0, width, height};
  ::AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
  ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The frame of this very window, as the system draws it here (its metrics
// differ between Windows versions, themes and Wine): the client size at 0 × 0
// gives the smallest outer size, and a client size above it shows the frame.
ScreenExtent MeasureFrame(HWND window) {
  SetClientSize(window, 0, 0);
  RECT outer{};
  ::GetWindowRect(window, &outer);
  SetClientSize(window, (outer.right - outer.left) + 100, (outer.bottom - outer.top) + 100);
  RECT client{};
  ::GetWindowRect(window, &outer);
  ::GetClientRect(window, &client);
  return {static_cast<std::int32_t>((outer.right - outer.left) - (client.right - client.left)),
          static_cast<std::int32_t>((outer.bottom - outer.top) - (client.bottom - client.top))};
}

ScreenExtent WorkArea() {
  RECT area{};
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    area = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  return {static_cast<std::int32_t>(area.right - area.left), static_cast<std::int32_t>(area.bottom - area.top)};
}

void ShowOnThisThread(const WebWindowSpec& spec) {
  const std::wstring className = Win32::Widen(spec.name);
  const HINSTANCE module = ThisModule();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WebWindowProcedure;
  windowClass.hInstance = module;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = className.c_str();
  if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    Win32::ThrowLastError("the window class cannot be registered");
  }
  // Outlives the window: the window's messages reach it until the window is gone.
  BrowserHost host(spec);
  // Hidden until sized and placed; the caption stays empty until a page has loaded.
  HWND window =
      ::CreateWindowExW(kExStyle, className.c_str(), L"", kStyle, 0, 5, 300, 300, nullptr, nullptr, module, nullptr);
  if (window == nullptr) {
    const DWORD error = ::GetLastError();
    // Wine without a display fails without a reason.
    if (error == ERROR_SUCCESS) throw std::runtime_error("the window cannot be created (no display?)");
    Win32::ThrowError(error, "the window cannot be created");
  }
  const WindowOwner owner(window);
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&host));
  host.Attach(window);
  host.Navigate(spec.address);

  const ScreenRect at = spec.place(WorkArea(), MeasureFrame(window));
  host.AllowSize({at.width, at.height});
  ::SetWindowPos(window, HWND_TOPMOST, at.left, at.top, at.width, at.height, SWP_NOACTIVATE);
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::UpdateWindow(window);

  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (host.TranslateKey(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

void ShowWebWindow(const WebWindowSpec& spec) {
  const OleApartment apartment;
  if (apartment.Result() == RPC_E_CHANGED_MODE) {
    // The caller's thread is in the multi-threaded apartment, where no window
    // control may live: the window gets a thread of its own.
    std::exception_ptr failure;
    std::thread([&] {
      try {
        const OleApartment own;
        if (FAILED(own.Result())) throw std::runtime_error(HResultText("OLE cannot start", own.Result()));
        ShowOnThisThread(spec);
      } catch (...) {
        failure = std::current_exception();
      }
    }).join();
    if (failure) std::rethrow_exception(failure);
    return;
  }
  if (FAILED(apartment.Result())) throw std::runtime_error(HResultText("OLE cannot start", apartment.Result()));
  ShowOnThisThread(spec);
}

namespace Win32Testing {
namespace {

// Runs `invoke` with the window's host on the window's thread.
void OnWindowThread(HWND window, const std::function<void(BrowserHost&)>& invoke) {
  const std::function<void()> run = [&] {
    auto* host = reinterpret_cast<BrowserHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host != nullptr) invoke(*host);
  };
  ::SendMessageW(window, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(&run));
}

void Raise(BrowserHost& host, DISPID member, VARIANT* arguments, UINT count) {
  DISPPARAMS parameters{arguments, nullptr, count, 0};
  static_cast<IDispatch*>(&host)->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr,
                                         nullptr, nullptr);
}

}  // namespace

bool RaiseNewWindow(HWND window, const std::wstring& address) {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  OnWindowThread(window, [&](BrowserHost& host) {
    const Bstr url(address);
    const Bstr context(L"");
    IDispatch* newWindow = nullptr;
    VARIANT arguments[5];
    for (auto& argument : arguments) ::VariantInit(&argument);
    V_VT(&arguments[4]) = VT_DISPATCH | VT_BYREF;
    V_DISPATCHREF(&arguments[4]) = &newWindow;
    V_VT(&arguments[3]) = VT_BOOL | VT_BYREF;
    V_BOOLREF(&arguments[3]) = &cancel;
    V_VT(&arguments[2]) = VT_I4;
    V_I4(&arguments[2]) = 0;
    V_VT(&arguments[1]) = VT_BSTR;
    V_BSTR(&arguments[1]) = context.Get();
    V_VT(&arguments[0]) = VT_BSTR;
    V_BSTR(&arguments[0]) = url.Get();
    Raise(host, DISPID_NEWWINDOW3, arguments, 5);
  });
  return cancel == VARIANT_TRUE;
}

void RaiseTitleChange(HWND window, const std::wstring& title) {
  OnWindowThread(window, [&](BrowserHost& host) {
    const Bstr text(title);
    VARIANT argument;
    ::VariantInit(&argument);
    V_VT(&argument) = VT_BSTR;
    V_BSTR(&argument) = text.Get();
    Raise(host, DISPID_TITLECHANGE, &argument, 1);
  });
}

void RaiseDocumentComplete(HWND window, bool ofThePage) {
  OnWindowThread(window, [&](BrowserHost& host) {
    // A frame's document is another object than the control.
    BrowserHost other;
    IDispatch* source = ofThePage ? static_cast<IDispatch*>(host.Control()) : static_cast<IDispatch*>(&other);
    const Bstr url(L"http://127.0.0.1:9/");
    VARIANT arguments[2];
    ::VariantInit(&arguments[0]);
    ::VariantInit(&arguments[1]);
    V_VT(&arguments[1]) = VT_DISPATCH;
    V_DISPATCH(&arguments[1]) = source;
    V_VT(&arguments[0]) = VT_BSTR;
    V_BSTR(&arguments[0]) = url.Get();
    Raise(host, DISPID_DOCUMENTCOMPLETE, arguments, 2);
  });
}

}  // namespace Win32Testing

}  // namespace Quenwick::Platform
