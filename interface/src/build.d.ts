// Injected by Vite: the settings of build-config/<profile>.json, the product's
// version and the build's target.
declare const __KOVA_BUILD__: {
  /** The service's origin, which both base addresses are. */
  serviceOrigin: string;
  appScheme: string;
  version: string;
  /** The system and processor the client is built for, as uname names them ("Linux", "x86_64"). */
  target: { system: string; processor: string };
};
