export function App() {
  return (
    <main style={{ fontFamily: "sans-serif", display: "grid", placeItems: "center", height: "100vh", margin: 0, background: "#FFF7F7" }}>
      <div style={{ textAlign: "center" }}>
        <img src="/logo.svg" alt="" width={96} height={96} />
        <h1 style={{ color: "#F36565" }}>Tellaro Quillon</h1>
      </div>
    </main>
  );
}
