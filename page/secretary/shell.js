// The application shell, as one import for the view modules: the UI state,
// the render pass, navigation, toast and dialogs, file save, many writes at
// once, form values, and start-up. Each lives in a module of its own under
// shell/; this file only gathers their names.
export { ui } from './shell/ui.js';
export { registerModules, hasAction, card } from './shell/registry.js';
export {
  TABS, parseRoute, visibleTabs, forcedRoute, routeText, waitingRoutes,
} from './shell/routes.js';
export {
  render, renderNow, markPending, renders, signature, sameSignature, onChange, setWaitingView, notReadyView,
} from './shell/render.js';
export { netState, updateNet } from './shell/status.js';
export { toast, openDialog, closeDialog, ask } from './shell/dialogs.js';
export { nav } from './shell/nav.js';
export { fsButton, fsElement, canFullScreen } from './shell/fullscreen.js';
export { saveFile } from './shell/files.js';
export { runBatch, formValues, notKept } from './shell/writes.js';
export { reportFatal } from './shell/fatal.js';
export { boot, DENIED } from './shell/boot.js';
