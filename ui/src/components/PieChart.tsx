// Loaded on demand: the chart library is large and only the statistics panels use it.
import "@mantine/charts/styles.css";
export { PieChart } from "@mantine/charts";
