// Injected by Vite from build-config/<profile>.json.
declare const __KOVA_BUILD__: {
  authBase: string;
  apiBase: string;
  appScheme: string;
  /** The system and processor the client is built for, as uname names them ("Linux", "x86_64"). */
  target: { system: string; processor: string };
};
