// Injected by Vite from build-config/<profile>.json.
declare const __KOVA_BUILD__: { authBase: string; apiBase: string; appScheme: string; version: string };
