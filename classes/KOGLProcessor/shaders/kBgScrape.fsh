// Background replacement: where the picture matches the empty-scene mask within u_lwidth in
// every channel it counts as background; background shows the second mask, the rest the third.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform sampler2D s_texMsk2;
uniform sampler2D s_texMsk3;
uniform float u_lwidth;

void main()
{
    vec3 c = texture2D(s_texture, v_texCoord).rgb;
    vec3 m = texture2D(s_texMsk1, v_texCoord).rgb;
    float alpha = all(lessThan(abs(c - m), vec3(u_lwidth))) ? 0.0 : 1.0;
    gl_FragColor = mix(texture2D(s_texMsk2, v_texCoord), texture2D(s_texMsk3, v_texCoord), alpha);
}
